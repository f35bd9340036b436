#include "platform/x11/connection.h"

#include <X11/Xatom.h>
#include <X11/Xlibint.h>  // the Display's output buffer

#include <cstdlib>
#include <cstring>

namespace wistrel::x11 {

namespace {

// Protocol errors (a window that vanished between two requests) are expected on a live desktop:
// the request's result says what happened, nothing is printed and nothing ends.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
// Xlib reports a vanished display on standard error, which carries only the helper's own lines:
// nothing is printed, and the helper goes on without a display.
int quietIOError(Display*) { return 0; }
void keepRunningAfterIOError(Display*, void* connection) {
  static_cast<Connection*>(connection)->markXGone();
}

}  // namespace

Connection::Connection() {
  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(quietIOError);
  if (const char* name = std::getenv("DISPLAY"); name != nullptr && *name != '\0') {
    display_ = XOpenDisplay(nullptr);
  }
  if (display_ != nullptr) {
    XSetIOErrorExitHandler(display_, keepRunningAfterIOError, this);
    root_ = DefaultRootWindow(display_);
  }
}

Connection::~Connection() {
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

std::optional<std::string> Connection::publishedBusAddress() {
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
  return std::nullopt;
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
  return timeout;
}

void Connection::dispatch(std::span<const pollfd> fds) {
  drainX(xPolled_ && !fds.empty() && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
}

}  // namespace wistrel::x11
