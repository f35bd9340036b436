// The X display as this backend's services share it: atoms, the listeners of X events, the events
// taken from the root window, and a memo of what the server answered during one wake-up. It is
// what the real loop waits on for X: the connection's descriptor (what Xlib already buffered is
// drained before any wait). The accessibility bus is the layer's own (platform/atspi/bus.h).
//
// Threads: the loop thread only. Nothing here calls helper code: X event listeners are called
// from dispatch(), outside any task, and must only post.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/atspi/bus.h"
#include "platform/platform.h"
#include "platform/posix/real_loop.h"

namespace wistrel::x11 {

using atspi::kMemoSeconds;
using atspi::kReplyTimeoutMs;

class Connection : public platform::PollSource {
 public:
  Connection();
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The X display, or null without an X server (or after it went away).
  Display* display() const { return xGone_ ? nullptr : display_; }
  Window root() const { return root_; }
  Atom atom(const char* name);

  // X events go to these, in order, from dispatch(). Listeners only post (or update what their
  // service keeps). An extension's event (GenericEvent) comes with its data fetched
  // (xcookie.data), or null when there is none.
  void addXListener(std::function<void(const XEvent&)> listener);
  // Adds to the events this client takes from the root window. The root's core event mask is
  // changed only here, so that no service drops another's events.
  void selectRootEvents(long mask);

  // The accessibility bus's address as its launcher published it on the root window; none
  // without.
  std::optional<std::string> publishedBusAddress();

  double now() const;
  // How often the loop has woken (prepared to wait, or read input between two tasks): what was
  // read before the last wake-up may be stale.
  uint64_t wakeups() const { return wakeups_; }

  // X answers kept for the loop's current wake-up, at most kMemoSeconds: one selection check asks
  // for the active window, a window's process and application id, and the monitors more than
  // once, and what the server said earlier in the same wake-up is what it would say again.
  // A property: Xlib's format (0 when the window has none, or not of the type asked for), its
  // format-32 items as longs (Xlib's representation) or its format-8 bytes.
  struct XProperty {
    int format = 0;
    std::vector<long> longs;
    std::string bytes;
  };
  struct XMemo {
    std::map<std::pair<Window, Atom>, XProperty> properties;  // by window and name
    std::map<Window, std::optional<std::string>> classes;     // the class hint's class
    std::optional<std::vector<platform::Rect>> monitors;      // root coordinates, primary first
  };
  XMemo& xMemo();

  // Called by Xlib when the X connection breaks: from then on there is no display.
  void markXGone() { xGone_ = true; }

  int prepare(std::vector<pollfd>& fds) override;
  void dispatch(std::span<const pollfd> fds) override;
  // A request read between tasks starts afresh, as one read after a wait does.
  void inputReadBetweenTasks() override { ++wakeups_; }

 private:
  // Hands the X events Xlib holds to the listeners; with `read`, reads the socket first.
  void drainX(bool read);

  Display* display_ = nullptr;
  Window root_ = 0;
  bool xGone_ = false;
  bool xPolled_ = false;  // the last prepare() added the X connection
  std::map<std::string, Atom, std::less<>> atoms_;
  std::vector<std::function<void(const XEvent&)>> xListeners_;
  long rootMask_ = NoEventMask;

  uint64_t wakeups_ = 0;
  XMemo xMemo_;
  uint64_t xMemoWakeup_ = 0;
  double xMemoStarted_ = 0;

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace wistrel::x11
