// The keystroke listener: the keys read off the registry's calls, and the listener against a
// stand-in registry on a private bus (a dbus-daemon of the test's own): what it registers, that it
// answers every key at once that it does not consume it while nobody on the helper's side runs,
// that the keys come in order, and that a stop deregisters it. Every wait has a deadline.
#include "platform/atspi/key_listener.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace wistrel::atspi {
namespace {

constexpr const char* kListenerInterface = "org.a11y.atspi.DeviceEventListener";

// A NotifyEvent call as the registry makes it: (uiuuisb).
DBusMessage* notifyEvent(const char* destination, dbus_uint32_t type, dbus_int32_t keysym,
                         dbus_uint32_t keycode, dbus_uint32_t modifiers, const char* text) {
  DBusMessage* message = dbus_message_new_method_call(destination, KeyListener::kPath,
                                                      kListenerInterface, "NotifyEvent");
  DBusMessageIter args;
  DBusMessageIter event;
  dbus_int32_t timestamp = 1234;
  dbus_bool_t isText = text[0] != '\0';
  dbus_message_iter_init_append(message, &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &event);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_UINT32, &type);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_INT32, &keysym);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_UINT32, &keycode);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_UINT32, &modifiers);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_INT32, &timestamp);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_STRING, &text);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_BOOLEAN, &isText);
  dbus_message_iter_close_container(&args, &event);
  return message;
}

std::optional<KeyStroke> strokeOf(DBusMessage* message) {
  std::optional<KeyStroke> stroke = keyStrokeOf(message);
  dbus_message_unref(message);
  return stroke;
}

TEST(KeyStrokeOf, ReadsThePressesAndReleasesTheRegistrySends) {
  EXPECT_EQ(strokeOf(notifyEvent(":1.1", 0, 0xff53, 114, 0x11, "")),
            (KeyStroke{true, 0xff53, 114, 0x11, ""}));
  EXPECT_EQ(strokeOf(notifyEvent(":1.1", 1, 'a', 38, 0x4, "\x01")),
            (KeyStroke{false, 'a', 38, 0x4, "\x01"}));
  EXPECT_EQ(strokeOf(notifyEvent(":1.1", 1, 0xe9, 47, 0, "é")),
            (KeyStroke{false, 0xe9, 47, 0, "é"}));
}

TEST(KeyStrokeOf, AnythingElseIsNoKey) {
  // Another event type (a button), another member, a signal, no arguments, a struct cut short.
  EXPECT_EQ(strokeOf(notifyEvent(":1.1", 2, 'a', 38, 0, "a")), std::nullopt);
  EXPECT_EQ(strokeOf(dbus_message_new_method_call(":1.1", KeyListener::kPath, kListenerInterface,
                                                  "Introspect")),
            std::nullopt);
  EXPECT_EQ(
      strokeOf(dbus_message_new_signal(KeyListener::kPath, kListenerInterface, "NotifyEvent")),
      std::nullopt);
  EXPECT_EQ(strokeOf(dbus_message_new_method_call(":1.1", KeyListener::kPath, kListenerInterface,
                                                  "NotifyEvent")),
            std::nullopt);
  DBusMessage* shortStruct =
      dbus_message_new_method_call(":1.1", KeyListener::kPath, kListenerInterface, "NotifyEvent");
  DBusMessageIter args;
  DBusMessageIter event;
  dbus_uint32_t zero = 0;
  const char* text = "a";
  dbus_message_iter_init_append(shortStruct, &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &event);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_UINT32, &zero);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_STRING, &text);
  dbus_message_iter_close_container(&args, &event);
  EXPECT_EQ(strokeOf(shortStruct), std::nullopt);
}

// A private bus: a dbus-daemon of the test's own, ended by its pid.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    const char* argv[] = {
        "dbus-daemon", "--session", "--nofork", "--print-address=3", "--address=unix:dir=/tmp",
        nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The daemon prints its address once it listens; a daemon that fails closes the pipe.
    char c;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool spawned() const { return pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The stand-in registry: owns the registry's name, records the calls to its device event
// controller, and calls the listener as the registry does.
class Registry {
 public:
  struct Call {
    std::string member;
    std::string sender;
    std::string path;
    uint32_t mask = 0;
    uint32_t types = 0;
    int keys = -1;
    std::vector<bool> mode;  // synchronous, preemptive, global; empty without a mode
  };

  explicit Registry(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_connection_open_private(address.c_str(), &error);
    if (bus_ != nullptr && dbus_bus_register(bus_, &error)) {
      dbus_connection_add_filter(bus_, filter, this, nullptr);
      dbus_bus_add_match(bus_,
                         "type='signal',interface='org.freedesktop.DBus',"
                         "member='NameOwnerChanged'",
                         nullptr);
      own();
    }
    dbus_error_free(&error);
  }
  ~Registry() {
    if (bus_ == nullptr) return;
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
  }
  bool ready() const { return bus_ != nullptr; }
  void own() {
    dbus_bus_request_name(bus_, "org.a11y.atspi.Registry", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
  }
  void release() { dbus_bus_release_name(bus_, "org.a11y.atspi.Registry", nullptr); }

  // Reads the bus until `done` holds, for at most 10 seconds.
  bool readUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      dbus_connection_read_write_dispatch(bus_, 50);
    }
    return true;
  }
  size_t count(const std::string& member) const {
    size_t n = 0;
    for (const Call& call : calls) n += call.member == member ? 1 : 0;
    return n;
  }
  // Calls the listener with a key and waits for its answer: the answer, none without one.
  std::optional<bool> notify(const std::string& listener, dbus_uint32_t type, dbus_int32_t keysym,
                             dbus_uint32_t modifiers, const char* text) {
    DBusMessage* message = notifyEvent(listener.c_str(), type, keysym, 10, modifiers, text);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, message, 5000, &error);
    dbus_message_unref(message);
    std::optional<bool> consumed;
    dbus_bool_t value = TRUE;
    if (reply != nullptr &&
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID)) {
      consumed = value != 0;
    }
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_error_free(&error);
    return consumed;
  }

  std::vector<Call> calls;
  std::vector<std::string> gone;  // names that left the bus

 private:
  static DBusHandlerResult filter(DBusConnection* bus, DBusMessage* message, void* data) {
    auto* self = static_cast<Registry*>(data);
    if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
      const char* name = nullptr;
      const char* before = nullptr;
      const char* after = nullptr;
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                &before, DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
          after[0] == '\0') {
        self->gone.emplace_back(name);
      }
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL ||
        std::strcmp(dbus_message_get_path(message),
                    "/org/a11y/atspi/registry/deviceeventcontroller") != 0) {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    Call call;
    call.member = dbus_message_get_member(message);
    call.sender = dbus_message_get_sender(message);
    DBusMessageIter args;
    DBusMessageIter inner;
    if (dbus_message_iter_init(message, &args)) {
      const char* path = nullptr;
      if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_OBJECT_PATH) {
        dbus_message_iter_get_basic(&args, &path);
        call.path = path;
      }
      dbus_message_iter_next(&args);
      if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
        call.keys = dbus_message_iter_get_element_count(&args);
      }
      dbus_message_iter_next(&args);
      if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32) {
        dbus_message_iter_get_basic(&args, &call.mask);
      }
      dbus_message_iter_next(&args);
      if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32) {
        dbus_message_iter_get_basic(&args, &call.types);
      }
      if (dbus_message_iter_next(&args) &&
          dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRUCT) {
        dbus_message_iter_recurse(&args, &inner);
        while (dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_BOOLEAN) {
          dbus_bool_t flag = FALSE;
          dbus_message_iter_get_basic(&inner, &flag);
          call.mode.push_back(flag != 0);
          dbus_message_iter_next(&inner);
        }
      }
    }
    self->calls.push_back(call);
    if (!dbus_message_get_no_reply(message)) {
      DBusMessage* reply = dbus_message_new_method_return(message);
      dbus_connection_send(bus, reply, nullptr);
      dbus_message_unref(reply);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  DBusConnection* bus_ = nullptr;
};

// The keys the listener delivered, on its own thread.
struct Delivered {
  std::mutex mutex;
  std::vector<KeyStroke> strokes;
  std::vector<KeyStroke> take() {
    std::lock_guard lock(mutex);
    return strokes;
  }
};

class KeyListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus.spawned()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_FALSE(bus.address().empty()) << "the private bus did not come up";
    ASSERT_TRUE(registry.ready());
  }

  // Waits until the registry holds `n` calls of `member` from one sender.
  void expectRegistrations(const std::string& member, size_t n) {
    ASSERT_TRUE(registry.readUntil([&] { return registry.count(member) >= n; }))
        << member << ": " << registry.count(member) << " of " << n;
  }

  PrivateBus bus;
  Registry registry{bus.address()};
  Delivered delivered;
  KeyListener listener{[this](const KeyStroke& stroke) {
    std::lock_guard lock(delivered.mutex);
    delivered.strokes.push_back(stroke);
  }};
};

TEST_F(KeyListenerTest, RegistersForEveryKeyWithEveryMaskNeverSynchronousNorConsuming) {
  listener.start(bus.address());
  expectRegistrations("RegisterKeystrokeListener", 256);
  std::vector<bool> masks(256, false);
  for (const Registry::Call& call : registry.calls) {
    EXPECT_EQ(call.path, KeyListener::kPath);
    EXPECT_EQ(call.keys, 0);    // every key
    EXPECT_EQ(call.types, 3u);  // presses and releases
    EXPECT_EQ(call.mode, (std::vector<bool>{false, false, false}));
    ASSERT_LT(call.mask, 256u);
    masks[call.mask] = true;
    EXPECT_EQ(call.sender, registry.calls.front().sender);
  }
  EXPECT_EQ(std::count(masks.begin(), masks.end(), true), 256);
}

TEST_F(KeyListenerTest, AnswersEachKeyNotConsumedAndDeliversThemInOrder) {
  listener.start(bus.address());
  expectRegistrations("RegisterKeystrokeListener", 256);
  const std::string name = registry.calls.front().sender;
  // Nothing on the helper's side runs meanwhile: the answers come from the listener alone.
  const char* word = "Hello, wörld";
  std::vector<KeyStroke> sent;
  for (const char* p = word; *p != '\0'; ++p) {
    std::string text(1, *p);
    if (static_cast<unsigned char>(*p) >= 0x80) text = std::string(p, 2), ++p;
    for (dbus_uint32_t type : {0u, 1u}) {
      dbus_int32_t keysym = static_cast<unsigned char>(text[0]);
      EXPECT_EQ(registry.notify(name, type, keysym, 0x10, text.c_str()), false) << text;
      sent.push_back(KeyStroke{type == 0, static_cast<uint32_t>(keysym), 10, 0x10, text});
    }
  }
  ASSERT_TRUE(registry.readUntil([&] { return delivered.take().size() >= sent.size(); }));
  EXPECT_EQ(delivered.take(), sent);
}

TEST_F(KeyListenerTest, KeysFromAnyoneButTheRegistryAreAnsweredAndDropped) {
  listener.start(bus.address());
  expectRegistrations("RegisterKeystrokeListener", 256);
  const std::string name = registry.calls.front().sender;
  // Another program on the bus: the registry's name is taken, so it stays a plain client.
  Registry other{bus.address()};
  ASSERT_TRUE(other.ready());
  EXPECT_EQ(other.notify(name, 0, 'x', 0, "x"), false);  // never left waiting, never consumed
  EXPECT_EQ(registry.notify(name, 0, 'a', 0, "a"), false);
  ASSERT_TRUE(registry.readUntil([&] { return !delivered.take().empty(); }));
  // In order, so the program's key would have come first: only the registry's arrived.
  EXPECT_EQ(delivered.take(), (std::vector<KeyStroke>{{true, 'a', 10, 0, "a"}}));
}

TEST_F(KeyListenerTest, AStopDeregistersAndLeavesTheBusAndAStartRegistersAgain) {
  listener.start(bus.address());
  expectRegistrations("RegisterKeystrokeListener", 256);
  const std::string first = registry.calls.front().sender;
  listener.stop();
  expectRegistrations("DeregisterKeystrokeListener", 256);
  for (const Registry::Call& call : registry.calls) {
    if (call.member != "DeregisterKeystrokeListener") continue;
    EXPECT_EQ(call.path, KeyListener::kPath);
    EXPECT_TRUE(call.mode.empty());
  }
  // Its connection closed, too: the registry forgets whatever it still held of it.
  ASSERT_TRUE(registry.readUntil([&] {
    return std::find(registry.gone.begin(), registry.gone.end(), first) != registry.gone.end();
  }));
  // Started again: a new connection, registered again; keys reach it.
  listener.start(bus.address());
  expectRegistrations("RegisterKeystrokeListener", 512);
  const std::string second = registry.calls.back().sender;
  EXPECT_NE(second, first);
  EXPECT_EQ(registry.notify(second, 1, 'a', 4, "a"), false);
  ASSERT_TRUE(registry.readUntil([&] { return !delivered.take().empty(); }));
  EXPECT_EQ(delivered.take().back(), (KeyStroke{false, 'a', 10, 4, "a"}));
}

TEST_F(KeyListenerTest, ARegistryThatComesBackIsAskedAgain) {
  listener.start(bus.address());
  expectRegistrations("RegisterKeystrokeListener", 256);
  registry.release();
  registry.own();
  expectRegistrations("RegisterKeystrokeListener", 512);
}

}  // namespace
}  // namespace wistrel::atspi
