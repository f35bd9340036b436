// The focus announcements as they come off the accessibility bus, read without a bus: each case a
// signal made here and handed over as the bus connection's filter does.
#include "platform/atspi/object_events.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wistrel::atspi {
namespace {

// A signal of the accessibility bus: interface, member, sender and path, with the announcement's
// detail, its first number and a variant (an object reference, as applications send it).
DBusMessage* announcement(const char* member, const char* sender, const char* path,
                          const char* detail, dbus_int32_t first) {
  DBusMessage* message = dbus_message_new_signal(path, "org.a11y.atspi.Event.Object", member);
  dbus_message_set_sender(message, sender);
  DBusMessageIter args;
  DBusMessageIter variant;
  DBusMessageIter reference;
  dbus_int32_t second = 0;
  const char* bus = "";
  const char* nothing = "/org/a11y/atspi/null";
  dbus_message_iter_init_append(message, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &detail);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &first);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &second);
  dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "(so)", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &reference);
  dbus_message_iter_append_basic(&reference, DBUS_TYPE_STRING, &bus);
  dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &nothing);
  dbus_message_iter_close_container(&variant, &reference);
  dbus_message_iter_close_container(&args, &variant);
  return message;
}

class ObjectEventsTest : public ::testing::Test {
 protected:
  void take(DBusMessage* message) {
    events.take(message);
    dbus_message_unref(message);
  }
  Bus bus;  // never asked to connect here: take() needs no bus
  ObjectEvents events{bus};
};

TEST_F(ObjectEventsTest, TheLatestFocusAnnouncementOfEachApplicationUntilItIsTakenBack) {
  const std::string panel = "/org/a11y/atspi/accessible/565";
  const std::string paragraph = "/org/a11y/atspi/accessible/1203";
  take(announcement("StateChanged", ":1.24", panel.c_str(), "focused", 1));
  EXPECT_EQ(events.claimant(":1.24"), panel);
  take(announcement("StateChanged", ":1.24", paragraph.c_str(), "focused", 1));
  // The panel taking its claim back leaves the paragraph's standing.
  take(announcement("StateChanged", ":1.24", panel.c_str(), "focused", 0));
  EXPECT_EQ(events.claimant(":1.24"), paragraph);
  // Other states, other applications and other announcements do not touch it.
  take(announcement("StateChanged", ":1.24", panel.c_str(), "showing", 1));
  take(announcement("StateChanged", ":1.30", panel.c_str(), "focused", 1));
  take(announcement("TextChanged", ":1.24", panel.c_str(), "insert", 1));
  EXPECT_EQ(events.claimant(":1.24"), paragraph);
  EXPECT_EQ(events.claimant(":1.30"), panel);
  take(announcement("StateChanged", ":1.24", paragraph.c_str(), "focused", 0));
  EXPECT_EQ(events.claimant(":1.24"), std::nullopt);
  EXPECT_EQ(events.claimant(":1.99"), std::nullopt);
}

TEST_F(ObjectEventsTest, MalformedSignalsAreIgnored) {
  const char* path = "/org/a11y/atspi/accessible/7";
  // No arguments; a number where the detail goes; a detail without its number.
  take(dbus_message_new_signal(path, "org.a11y.atspi.Event.Object", "StateChanged"));
  DBusMessage* numbers =
      dbus_message_new_signal(path, "org.a11y.atspi.Event.Object", "StateChanged");
  dbus_int32_t one = 1;
  dbus_message_append_args(numbers, DBUS_TYPE_INT32, &one, DBUS_TYPE_INT32, &one,
                           DBUS_TYPE_INVALID);
  dbus_message_set_sender(numbers, ":1.5");
  take(numbers);
  DBusMessage* detailOnly =
      dbus_message_new_signal(path, "org.a11y.atspi.Event.Object", "StateChanged");
  const char* focused = "focused";
  dbus_message_append_args(detailOnly, DBUS_TYPE_STRING, &focused, DBUS_TYPE_INVALID);
  dbus_message_set_sender(detailOnly, ":1.5");
  take(detailOnly);
  // The registry's own signal with wrong arguments.
  take(
      dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"));
  EXPECT_EQ(events.claimant(":1.5"), std::nullopt);
}

TEST_F(ObjectEventsTest, SelectionChangesAreHandedOnWhileSomeoneAsks) {
  using Seen = std::vector<std::pair<std::string, std::string>>;
  Seen seen;
  const char* entry = "/org/a11y/atspi/accessible/12";
  const char* view = "/org/a11y/atspi/accessible/40";
  // Before anyone asks: nothing is handed on (and nothing breaks).
  take(announcement("TextSelectionChanged", ":1.8", entry, "", 0));
  events.onSelectionChanged([&seen](const std::string& busName, const std::string& path) {
    seen.emplace_back(busName, path);
  });
  take(announcement("TextSelectionChanged", ":1.8", entry, "", 0));
  // Caret moves, text changes and focus are not selection changes.
  take(announcement("TextCaretMoved", ":1.8", entry, "", 3));
  take(announcement("TextChanged", ":1.8", entry, "insert", 0));
  take(announcement("StateChanged", ":1.8", view, "focused", 1));
  take(announcement("TextSelectionChanged", ":1.9", view, "", 0));
  // A signal of another interface with the same member, and one without a sender.
  DBusMessage* other =
      dbus_message_new_signal(view, "org.a11y.atspi.Event.Window", "TextSelectionChanged");
  dbus_message_set_sender(other, ":1.9");
  take(other);
  take(dbus_message_new_signal(view, "org.a11y.atspi.Event.Object", "TextSelectionChanged"));
  EXPECT_EQ(seen, (Seen{{":1.8", entry}, {":1.9", view}}));
  // Stopped: no more.
  events.onSelectionChanged({});
  take(announcement("TextSelectionChanged", ":1.8", entry, "", 0));
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace wistrel::atspi
