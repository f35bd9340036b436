#include "platform/linux/connection.h"

#include <X11/Xatom.h>
#include <X11/Xlibint.h>  // the Display's output buffer
#include <atspi/atspi.h>

#include <cstdlib>
#include <cstring>

namespace wistrel::linuxdesk {

namespace {

// Protocol errors (a window that vanished between two requests) are expected on a live desktop:
// the request's result says what happened, nothing is printed and nothing ends.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
// The libraries below us report a vanished bus or display with warnings on standard error, which
// carries only the helper's own lines: their messages are dropped.
void dropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
int quietIOError(Display*) { return 0; }
void keepRunningAfterIOError(Display*, void* connection) {
  static_cast<Connection*>(connection)->markXGone();
}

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

Connection::Connection(bool openDisplay) {
  g_log_set_default_handler(dropLogMessage, nullptr);
  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(quietIOError);
  if (const char* name = std::getenv("DISPLAY"); openDisplay && name != nullptr && *name != '\0') {
    display_ = XOpenDisplay(nullptr);
  }
  if (display_ != nullptr) {
    XSetIOErrorExitHandler(display_, keepRunningAfterIOError, this);
    root_ = DefaultRootWindow(display_);
  }
  context_ = g_main_context_default();
  contextOwned_ = g_main_context_acquire(context_);
}

Connection::~Connection() {
  while (!holds_.empty()) endHold(holds_.begin());
  if (contextOwned_) g_main_context_release(context_);
  if (session_ != nullptr) {
    dbus_connection_close(session_);
    dbus_connection_unref(session_);
  }
  if (display_ != nullptr && !xGone_) XCloseDisplay(display_);
}

Atom Connection::atom(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Display* d = display();
  if (d == nullptr) return None;
  Atom a = XInternAtom(d, name, False);
  atoms_.emplace(name, a);
  return a;
}

void Connection::addXListener(std::function<void(const XEvent&)> listener) {
  xListeners_.push_back(std::move(listener));
}

void Connection::selectRootEvents(long mask) {
  rootMask_ |= mask;
  if (Display* d = display()) {
    XSelectInput(d, root_, rootMask_);
    XFlush(d);
  }
}

double Connection::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

Connection::XMemo& Connection::xMemo() {
  if (wakeups_ != xMemoWakeup_ || now() - xMemoStarted_ > kMemoSeconds) {
    xMemo_ = XMemo{};
    xMemoWakeup_ = wakeups_;
    xMemoStarted_ = now();
  }
  return xMemo_;
}

bool Connection::unresponsive(const std::string& busName) {
  auto it = holds_.find(busName);
  if (it == holds_.end()) return false;
  if (now() < it->second.until) return true;
  endHold(it);
  return false;
}

void Connection::noteTimeout(const std::string& busName) {
  holds_[busName].until = now() + kUnresponsiveHoldSeconds;
}

namespace {
struct PingContext {
  Connection* connection;
  std::string busName;
};
}  // namespace

void Connection::noteTimeout(const std::string& busName, DBusConnection* bus) {
  Hold& hold = holds_[busName];
  hold.until = now() + kUnresponsiveHoldSeconds;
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

void Connection::onPingReply(DBusPendingCall* pending, void* data) {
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
  Connection& connection = *context->connection;
  auto it = connection.holds_.find(context->busName);
  if (it == connection.holds_.end() || it->second.ping != pending) return;
  dbus_pending_call_unref(pending);
  it->second.ping = nullptr;
  if (answered) connection.holds_.erase(it);
}

void Connection::endHold(std::map<std::string, Hold, std::less<>>::iterator hold) {
  if (hold->second.ping != nullptr) {
    dbus_pending_call_cancel(hold->second.ping);
    dbus_pending_call_unref(hold->second.ping);
  }
  holds_.erase(hold);
}

DBusConnection* Connection::sessionBus() {
  if (session_ != nullptr) {
    if (dbus_connection_get_is_connected(session_)) return session_;
    dbus_connection_unref(session_);
    session_ = nullptr;
  }
  // Only a session that exists: no address means no session bus, and none is launched for us.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address, &error);
  if (bus != nullptr && !dbus_bus_register(bus, &error)) {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
  }
  dbus_error_free(&error);
  if (bus != nullptr) dbus_connection_set_exit_on_disconnect(bus, FALSE);
  session_ = bus;
  return session_;
}

std::optional<std::string> Connection::accessibilityBusAddress() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    return std::string(env);
  }
  // The bus launcher publishes the address on the root window, and answers on the session bus.
  if (Display* d = display()) {
    Atom type;
    int format;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root_, atom("AT_SPI_BUS"), 0, 1024, False, XA_STRING, &type, &format,
                           &count, &left, &data) == Success &&
        data != nullptr && format == 8 && count > 0) {
      std::string address(reinterpret_cast<char*>(data), count);
      XFree(data);
      return address;
    }
    if (data != nullptr) XFree(data);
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

bool Connection::accessibilityReady() {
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
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* probe = dbus_connection_open_private(address->c_str(), &error);
  dbus_error_free(&error);
  if (probe == nullptr) return false;
  dbus_connection_close(probe);
  dbus_connection_unref(probe);
  setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
  atspi_init();
  atspi_set_timeout(kReplyTimeoutMs, kReplyTimeoutMs);
  atspiReady_ = true;
  return true;
}

bool Connection::registryAnswers() {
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

void Connection::enableAccessibilitySwitch() {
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

void Connection::drainX(bool read) {
  Display* d = display();
  if (d == nullptr) return;
  // Reads only when the socket has something: an empty read is a wasted system call.
  int pending = XEventsQueued(d, read ? QueuedAfterReading : QueuedAlready);
  while (pending > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // An extension's event (XInput's) brings its data separately: fetched once for every
    // listener, and freed after them.
    bool cookie = event.type == GenericEvent && XGetEventData(d, &event.xcookie);
    for (auto& listener : xListeners_) listener(event);
    if (cookie) XFreeEventData(d, &event.xcookie);
    d = display();
    if (d == nullptr) return;
    pending = XEventsQueued(d, QueuedAlready);
  }
}

int Connection::prepare(std::vector<pollfd>& fds) {
  ++wakeups_;
  int timeout = -1;
  if (Display* d = display()) {
    // What Xlib read while answering other requests is already off the socket: poll would not
    // see it, so it counts as work now.
    // Requests written without waiting for a reply leave before the wait. XFlush would also
    // read the socket, a wasted call when poll is about to watch it: flush only what is there.
    if (d->bufptr != d->buffer) XFlush(d);
    if (display() != nullptr && XEventsQueued(d, QueuedAlready) > 0) timeout = 0;
    xPolled_ = display() != nullptr;
    if (xPolled_) fds.push_back(pollfd{ConnectionNumber(d), POLLIN, 0});
  } else {
    xPolled_ = false;
  }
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

void Connection::dispatch(std::span<const pollfd> fds) {
  size_t next = xPolled_ ? 1 : 0;
  drainX(xPolled_ && !fds.empty() && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
  if (!prepared_) return;
  prepared_ = false;
  for (gint i = 0; i < gfdCount_ && next < fds.size(); ++i, ++next) {
    gfds_[i].revents = static_cast<gushort>(fds[next].revents);
  }
  if (g_main_context_check(context_, priority_, gfds_.data(), gfdCount_)) {
    g_main_context_dispatch(context_);
  }
}

}  // namespace wistrel::linuxdesk
