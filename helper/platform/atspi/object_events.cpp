#include "platform/atspi/object_events.h"

#include <atspi/atspi-gmain.h>

#include <cstdlib>
#include <cstring>

#include "platform/atspi/element.h"
#include "platform/atspi/private_bus.h"

namespace wistrel::atspi {

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kObjectEvents = "org.a11y.atspi.Event.Object";

// The announcements asked of the registry, which tells the applications to make them.
constexpr const char* kEventTypes[] = {
    "object:state-changed:focused",
    "object:text-changed",
    "object:text-caret-moved",
    "object:text-selection-changed",
};

// What this connection takes off the bus: those announcements, and the registry coming back.
constexpr const char* kMatchRules[] = {
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextCaretMoved'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextSelectionChanged'",
    "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.a11y.atspi.Registry'",
};

DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  static_cast<ObjectEvents*>(data)->take(message);
  return DBUS_HANDLER_RESULT_HANDLED;
}

bool is(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

ObjectEvents::ObjectEvents(Bus& bus) : a11y_(bus) {}

ObjectEvents::~ObjectEvents() {
  if (bus_ == nullptr) return;
  dbus_connection_remove_filter(bus_, filter, this);
  closePrivateBus(bus_);
}

bool ObjectEvents::listen() {
  if (bus_ != nullptr) return true;
  if (tried_ || !a11y_.accessibilityReady()) return false;
  // Once: a bus that refused this connection is not asked again.
  tried_ = true;
  const char* address = std::getenv("AT_SPI_BUS_ADDRESS");  // set once the library is ready
  DBusConnection* bus = openPrivateBus(address, true);
  if (bus == nullptr) return false;
  if (!dbus_connection_add_filter(bus, filter, this, nullptr)) {
    closePrivateBus(bus);
    return false;
  }
  bus_ = bus;
  // Read from the loop's GLib context, which Bus waits on and dispatches.
  atspi_dbus_connection_setup_with_g_main(bus_, nullptr);
  // Without an error to fill, the bus is not waited on.
  for (const char* rule : kMatchRules) dbus_bus_add_match(bus_, rule, nullptr);
  askRegistry();
  return true;
}

void ObjectEvents::askRegistry() {
  for (const char* type : kEventTypes) {
    DBusMessage* message = dbus_message_new_method_call(kRegistry, "/org/a11y/atspi/registry",
                                                        kRegistry, "RegisterEvent");
    if (message == nullptr) continue;
    DBusMessageIter args;
    DBusMessageIter properties;
    const char* app = "";
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &type);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING,
                                     &properties);
    dbus_message_iter_close_container(&args, &properties);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    // No answer is waited for, and a registry that is not running is not started for this: it
    // is asked again when it comes.
    dbus_message_set_no_reply(message, TRUE);
    dbus_message_set_auto_start(message, FALSE);
    dbus_connection_send(bus_, message, nullptr);
    dbus_message_unref(message);
  }
  // Written now, while the socket takes them (a local socket does at once).
  dbus_connection_flush(bus_);
  since_ = a11y_.now();
}

ObjectEvents::Key ObjectEvents::keyOf(AtspiAccessible* accessible) {
  const char* path = ATSPI_OBJECT(accessible)->path;
  return {busNameOf(accessible), path != nullptr ? path : ""};
}

std::optional<std::string> ObjectEvents::claimant(const std::string& busName) const {
  auto it = claimants_.find(busName);
  if (it == claimants_.end()) return std::nullopt;
  return it->second;
}

void ObjectEvents::watch(AtspiAccessible* accessible) { watched_.try_emplace(keyOf(accessible)); }

void ObjectEvents::unwatch(AtspiAccessible* accessible) { watched_.erase(keyOf(accessible)); }

std::optional<ObjectEvents::Counts> ObjectEvents::counts(AtspiAccessible* accessible) const {
  auto it = watched_.find(keyOf(accessible));
  if (it == watched_.end()) return std::nullopt;
  return it->second;
}

void ObjectEvents::take(DBusMessage* message) {
  const char* interface = dbus_message_get_interface(message);
  const char* member = dbus_message_get_member(message);
  if (is(interface, "org.freedesktop.DBus") && is(member, "NameOwnerChanged")) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                              DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
        is(name, kRegistry) && after != nullptr && after[0] != '\0') {
      askRegistry();  // a registry that came back knows of no one's wishes
    }
    return;
  }
  if (!is(interface, kObjectEvents)) return;
  const char* sender = dbus_message_get_sender(message);
  const char* path = dbus_message_get_path(message);
  if (sender == nullptr || path == nullptr) return;
  if (is(member, "StateChanged")) {
    DBusMessageIter args;
    const char* detail = nullptr;
    dbus_int32_t on = 0;
    if (!dbus_message_iter_init(message, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) {
      return;
    }
    dbus_message_iter_get_basic(&args, &detail);
    if (!is(detail, "focused") || !dbus_message_iter_next(&args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INT32) {
      return;
    }
    dbus_message_iter_get_basic(&args, &on);
    if (on != 0) {
      claimants_[sender] = path;
    } else if (auto it = claimants_.find(sender); it != claimants_.end() && it->second == path) {
      claimants_.erase(it);
    }
    return;
  }
  const bool text = is(member, "TextChanged");
  const bool selection = is(member, "TextCaretMoved") || is(member, "TextSelectionChanged");
  if (!text && !selection) return;
  if (selectionChanged_ && is(member, "TextSelectionChanged")) selectionChanged_(sender, path);
  auto it = watched_.find(Key{sender, path});
  if (it == watched_.end()) return;
  if (text) ++it->second.text;
  if (selection) ++it->second.selection;
}

}  // namespace wistrel::atspi
