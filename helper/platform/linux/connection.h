// The one object that owns this backend's connections: the X display and the accessibility bus,
// with the GLib main context that the accessibility library dispatches on. Every service of the
// backend works through it. It is also what the real loop waits on: the X connection (what Xlib
// already buffered is drained before any wait) and the GLib context's descriptors.
//
// Threads: the loop thread only. Nothing here calls helper code: X event listeners are called
// from dispatch(), outside any task, and must only post.
#pragma once

#include <X11/Xlib.h>
#include <dbus/dbus.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/real_loop.h"

namespace wistrel::linuxdesk {

// The longest any one reply from another process (an application, the accessibility registry,
// the session bus) may keep the helper waiting.
inline constexpr int kReplyTimeoutMs = 250;
// The longest an answer read during one wake-up of the loop is reused within it (the
// accessibility layer's object memo, the X memo).
inline constexpr double kMemoSeconds = 0.02;
// After an application let a reply time out, calls to it fail at once for this long, so one
// command against a hung application waits one timeout, not one per call.
inline constexpr double kUnresponsiveHoldSeconds = 2.0;

class Connection : public platform::PollSource {
 public:
  // Without `openDisplay` (the Wayland backend, which reads no X window) no X server is reached,
  // even where DISPLAY names one: the accessibility bus alone.
  explicit Connection(bool openDisplay = true);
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

  // Connects to the accessibility bus if that has not happened yet (retried at most once a
  // second). True while the accessibility library is set up on a live bus; false for good once
  // that bus went away (the library cannot connect again).
  bool accessibilityReady();
  // True when the accessibility registry answers a ping now.
  bool registryAnswers();
  // Turns on the desktop's switch that tells toolkits an assistive technology is present.
  void enableAccessibilitySwitch();

  // Calls into an application whose replies stopped coming are refused for a while.
  bool unresponsive(const std::string& busName);
  void noteTimeout(const std::string& busName);
  // The same for an application on the accessibility bus, reached over `bus`: it is pinged, and
  // its hold ends as soon as it answers (an application continued after a stop is read again at
  // once), or after kUnresponsiveHoldSeconds at the latest.
  void noteTimeout(const std::string& busName, DBusConnection* bus);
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
  std::optional<std::string> accessibilityBusAddress();
  // A private connection to the session bus, or null; never starts one.
  DBusConnection* sessionBus();
  // Hands the X events Xlib holds to the listeners; with `read`, reads the socket first.
  void drainX(bool read);

  Display* display_ = nullptr;
  Window root_ = 0;
  bool xGone_ = false;
  bool xPolled_ = false;  // the last prepare() added the X connection
  std::map<std::string, Atom, std::less<>> atoms_;
  std::vector<std::function<void(const XEvent&)>> xListeners_;
  long rootMask_ = NoEventMask;

  bool atspiReady_ = false;
  double lastAttempt_ = -1e9;
  DBusConnection* session_ = nullptr;

  GMainContext* context_ = nullptr;
  bool contextOwned_ = false;
  std::vector<GPollFD> gfds_;
  gint gfdCount_ = 0;
  gint priority_ = 0;
  bool prepared_ = false;
  uint64_t wakeups_ = 0;
  XMemo xMemo_;
  uint64_t xMemoWakeup_ = 0;
  double xMemoStarted_ = 0;

  struct Hold {
    double until = 0;
    DBusPendingCall* ping = nullptr;  // owned; null when none is waiting
  };
  void endHold(std::map<std::string, Hold, std::less<>>::iterator hold);
  static void onPingReply(DBusPendingCall* pending, void* data);
  std::map<std::string, Hold, std::less<>> holds_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace wistrel::linuxdesk
