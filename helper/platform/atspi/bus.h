// The accessibility bus as the helper reaches it: the accessibility library set up on it, the
// registry, the desktop's accessibility switch, and the GLib main context that the library (and
// every other connection of the layer) dispatches on. It is what the real loop waits on for them:
// the context's descriptors. It also keeps the holds on applications that stopped answering.
//
// Threads: the loop thread only. Nothing here calls helper code.
#pragma once

#include <dbus/dbus.h>
#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/holds.h"
#include "platform/platform.h"
#include "platform/posix/real_loop.h"

namespace wistrel::atspi {

// The longest any one reply from another process (an application, the accessibility registry,
// the session bus) may keep the helper waiting.
inline constexpr int kReplyTimeoutMs = 250;
// The longest an answer read during one wake-up of the loop is reused within it (the
// accessibility layer's object memo, a backend's memo of its window system).
inline constexpr double kMemoSeconds = 0.02;

class Bus : public platform::PollSource {
 public:
  // `publishedAddress`: the bus's address where the window system publishes it (asked before the
  // session bus's launcher); may be empty.
  explicit Bus(std::function<std::optional<std::string>()> publishedAddress = {});
  ~Bus() override;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Connects to the accessibility bus if that has not happened yet (retried at most once a
  // second). True while the accessibility library is set up on a live bus; false for good once
  // that bus went away (the library cannot connect again).
  bool accessibilityReady();
  // True when the accessibility registry answers a ping now.
  bool registryAnswers();
  // Turns on the desktop's switch that tells toolkits an assistive technology is present.
  void enableAccessibilitySwitch();

  Holds& holds() { return holds_; }
  double now() const;
  // How often the loop has woken (prepared to wait, or read input between two tasks): what was
  // read before the last wake-up may be stale.
  uint64_t wakeups() const { return wakeups_; }

  int prepare(std::vector<pollfd>& fds) override;
  void dispatch(std::span<const pollfd> fds) override;
  // A request read between tasks starts afresh, as one read after a wait does.
  void inputReadBetweenTasks() override { ++wakeups_; }

 private:
  std::optional<std::string> accessibilityBusAddress();
  // A private connection to the session bus, or null; never starts one.
  DBusConnection* sessionBus();

  std::function<std::optional<std::string>()> publishedAddress_;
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
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Holds holds_{[this] { return now(); }};
};

}  // namespace wistrel::atspi
