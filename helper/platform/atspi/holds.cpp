#include "platform/atspi/holds.h"

#include <cstring>

namespace wistrel::atspi {

Holds::~Holds() { clear(); }

void Holds::clear() {
  while (!holds_.empty()) endHold(holds_.begin());
}

bool Holds::unresponsive(const std::string& key) {
  auto it = holds_.find(key);
  if (it == holds_.end()) return false;
  if (now_() < it->second.until) return true;
  endHold(it);
  return false;
}

void Holds::noteTimeout(const std::string& key) {
  holds_[key].until = now_() + kUnresponsiveHoldSeconds;
}

namespace {
struct PingContext {
  Holds* holds;
  std::string busName;
};
}  // namespace

void Holds::noteTimeout(const std::string& busName, DBusConnection* bus) {
  Hold& hold = holds_[busName];
  hold.until = now_() + kUnresponsiveHoldSeconds;
  if (hold.ping != nullptr || bus == nullptr || !dbus_connection_get_is_connected(bus)) return;
  // The application answers a ping from its connection's own code once it runs again, after
  // whatever it owes us from before.
  DBusMessage* ping =
      dbus_message_new_method_call(busName.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
  if (ping == nullptr) return;
  DBusPendingCall* pending = nullptr;
  bool sent = dbus_connection_send_with_reply(bus, ping, &pending,
                                              static_cast<int>(kUnresponsiveHoldSeconds * 1000));
  dbus_message_unref(ping);
  if (!sent || pending == nullptr) return;
  auto* context = new PingContext{this, busName};
  if (!dbus_pending_call_set_notify(pending, onPingReply, context,
                                    [](void* data) { delete static_cast<PingContext*>(data); })) {
    delete context;
    dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
    return;
  }
  hold.ping = pending;
}

void Holds::onPingReply(DBusPendingCall* pending, void* data) {
  auto* context = static_cast<PingContext*>(data);
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  // Any answer from the application itself ends the hold; what the library makes up when no
  // answer came (no reply, disconnected) does not.
  bool answered = false;
  if (reply != nullptr) {
    const char* error = dbus_message_get_error_name(reply);
    answered = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN ||
               (error != nullptr && std::strcmp(error, DBUS_ERROR_NO_REPLY) != 0 &&
                std::strcmp(error, DBUS_ERROR_DISCONNECTED) != 0 &&
                std::strcmp(error, DBUS_ERROR_SERVICE_UNKNOWN) != 0);
    dbus_message_unref(reply);
  }
  Holds& holds = *context->holds;
  auto it = holds.holds_.find(context->busName);
  if (it == holds.holds_.end() || it->second.ping != pending) return;
  dbus_pending_call_unref(pending);
  it->second.ping = nullptr;
  if (answered) holds.holds_.erase(it);
}

void Holds::endHold(std::map<std::string, Hold, std::less<>>::iterator hold) {
  if (hold->second.ping != nullptr) {
    dbus_pending_call_cancel(hold->second.ping);
    dbus_pending_call_unref(hold->second.ping);
  }
  holds_.erase(hold);
}

}  // namespace wistrel::atspi
