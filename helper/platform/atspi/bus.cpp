#include "platform/atspi/bus.h"

#include <atspi/atspi.h>

#include <cstdlib>

#include "platform/atspi/private_bus.h"

namespace wistrel::atspi {

namespace {

// The libraries below us report a vanished bus with warnings on standard error, which carries
// only the helper's own lines: their messages are dropped.
void dropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// One method call on a libdbus connection, waiting at most kReplyTimeoutMs; null on any failure.
DBusMessage* callWithTimeout(DBusConnection* bus, DBusMessage* message) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(bus, message, kReplyTimeoutMs, &error);
  dbus_message_unref(message);
  dbus_error_free(&error);
  return reply;
}

}  // namespace

Bus::Bus(std::function<std::optional<std::string>()> publishedAddress)
    : publishedAddress_(std::move(publishedAddress)) {
  g_log_set_default_handler(dropLogMessage, nullptr);
  context_ = g_main_context_default();
  contextOwned_ = g_main_context_acquire(context_);
}

Bus::~Bus() {
  holds_.clear();
  if (contextOwned_) g_main_context_release(context_);
  closePrivateBus(session_);
}

double Bus::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

DBusConnection* Bus::sessionBus() {
  if (session_ != nullptr) {
    if (dbus_connection_get_is_connected(session_)) return session_;
    dbus_connection_unref(session_);
    session_ = nullptr;
  }
  // Only a session that exists: no address means no session bus, and none is launched for us.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  session_ = openPrivateBus(address, true);
  return session_;
}

std::optional<std::string> Bus::accessibilityBusAddress() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    return std::string(env);
  }
  // The bus launcher publishes the address where the window system keeps it (on X, the root
  // window), and answers on the session bus.
  if (publishedAddress_) {
    if (auto address = publishedAddress_()) return address;
  }
  DBusConnection* bus = sessionBus();
  if (bus == nullptr) return std::nullopt;
  DBusMessage* reply = callWithTimeout(
      bus,
      dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
  if (reply == nullptr) return std::nullopt;
  const char* address = nullptr;
  std::optional<std::string> result;
  if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) &&
      address != nullptr && *address != '\0') {
    result = address;
  }
  dbus_message_unref(reply);
  return result;
}

bool Bus::accessibilityReady() {
  if (atspiReady_) {
    // The accessibility library cannot connect twice: once its bus is gone, it stays gone.
    DBusConnection* bus = atspi_get_a11y_bus();
    return bus != nullptr && dbus_connection_get_is_connected(bus);
  }
  if (now() - lastAttempt_ < 1.0) return false;
  lastAttempt_ = now();
  auto address = accessibilityBusAddress();
  if (!address) return false;
  // The accessibility library ends the process when it cannot reach its bus: connect first.
  DBusConnection* probe = openPrivateBus(address->c_str(), false);
  if (probe == nullptr) return false;
  closePrivateBus(probe);
  setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
  atspi_init();
  atspi_set_timeout(kReplyTimeoutMs, kReplyTimeoutMs);
  atspiReady_ = true;
  return true;
}

bool Bus::registryAnswers() {
  if (!accessibilityReady()) return false;
  DBusConnection* bus = atspi_get_a11y_bus();
  DBusMessage* reply =
      callWithTimeout(bus, dbus_message_new_method_call("org.a11y.atspi.Registry",
                                                        "/org/a11y/atspi/accessible/root",
                                                        "org.freedesktop.DBus.Peer", "Ping"));
  if (reply == nullptr) return false;
  bool ok = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
  dbus_message_unref(reply);
  return ok;
}

void Bus::enableAccessibilitySwitch() {
  DBusConnection* bus = sessionBus();
  if (bus == nullptr) return;
  DBusMessage* message = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Set");
  if (message == nullptr) return;
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  dbus_bool_t on = TRUE;
  DBusMessageIter args;
  DBusMessageIter variant;
  dbus_message_iter_init_append(message, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
  dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
  dbus_message_iter_close_container(&args, &variant);
  // Nothing depends on the answer, so none is asked for and nothing waits: the message is
  // written now if the socket takes it, else with the next call on this connection.
  dbus_message_set_no_reply(message, TRUE);
  dbus_connection_send(bus, message, nullptr);
  dbus_message_unref(message);
  dbus_connection_read_write(bus, 0);
  // The bus's launcher answers all the same. Nothing else takes messages from this connection's
  // queue (a blocking call takes its own reply), so what came in is dropped here, or it would
  // pile up with every call.
  while (DBusMessage* in = dbus_connection_pop_message(bus)) dbus_message_unref(in);
}

int Bus::prepare(std::vector<pollfd>& fds) {
  ++wakeups_;
  int timeout = -1;
  prepared_ = false;
  if (contextOwned_) {
    if (g_main_context_prepare(context_, &priority_)) timeout = 0;
    gint gtimeout = -1;
    if (gfds_.size() < 8) gfds_.resize(8);
    for (;;) {
      gfdCount_ = g_main_context_query(context_, priority_, &gtimeout, gfds_.data(),
                                       static_cast<gint>(gfds_.size()));
      if (gfdCount_ <= static_cast<gint>(gfds_.size())) break;
      gfds_.resize(static_cast<size_t>(gfdCount_));
    }
    prepared_ = true;
    if (gtimeout >= 0 && (timeout < 0 || gtimeout < timeout)) timeout = gtimeout;
    for (gint i = 0; i < gfdCount_; ++i) {
      fds.push_back(pollfd{gfds_[i].fd, static_cast<short>(gfds_[i].events), 0});
    }
  }
  return timeout;
}

void Bus::dispatch(std::span<const pollfd> fds) {
  if (!prepared_) return;
  prepared_ = false;
  for (gint i = 0; i < gfdCount_ && static_cast<size_t>(i) < fds.size(); ++i) {
    gfds_[i].revents = static_cast<gushort>(fds[static_cast<size_t>(i)].revents);
  }
  if (g_main_context_check(context_, priority_, gfds_.data(), gfdCount_)) {
    g_main_context_dispatch(context_);
  }
}

}  // namespace wistrel::atspi
