// The compositor's windows for the accessibility layer (atspi::WindowSystem), from sway's tree
// over its IPC: which window has the keyboard, each window's process, where its content and its
// frame lie, and the stacking as far as the tree tells it. Window ids are the containers' ids.
//
// Every toolkit on Wayland reports positions relative to its own window (GTK 3 and Qt 5 even
// when asked for screen ones, as no client knows where its window lies): the window system says
// so (positionsRelativeToWindow), and the layer places them from the window's content.
//
// The tree is read at most once per wake-up of the loop (every answer of that wake-up comes from
// the same reading), each read bounded by kIpcTimeoutMs; a compositor that did not answer is not
// asked again for kUnansweredSeconds, so a hung one costs the loop one bound in that time.
//
// Threads: the loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/atspi/window_system.h"
#include "platform/wayland/sway_ipc.h"

namespace wistrel::wayland {

inline constexpr double kUnansweredSeconds = 1.0;

class SwayWindows {
 public:
  // `wakeups`: how often the loop has woken (atspi::Bus::wakeups); `now`: seconds on a steady
  // clock.
  SwayWindows(SwayIpc ipc, std::function<uint64_t()> wakeups, std::function<double()> now);

  // The windows bottom to top as read in this wake-up; null when the compositor did not answer.
  const std::vector<SwayWindow>* current();

  // The questions of the accessibility layer, answered from current(). Lives as long as this.
  atspi::WindowSystem windowSystem();

 private:
  const SwayWindow* find(atspi::WindowId id);

  SwayIpc ipc_;
  std::function<uint64_t()> wakeups_;
  std::function<double()> now_;
  std::optional<uint64_t> readAtWakeup_;
  std::optional<double> unansweredAt_;
  std::optional<std::vector<SwayWindow>> windows_;
};

}  // namespace wistrel::wayland
