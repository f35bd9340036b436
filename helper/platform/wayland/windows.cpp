#include "platform/wayland/windows.h"

#include <utility>

namespace wistrel::wayland {

SwayWindows::SwayWindows(SwayIpc ipc, std::function<uint64_t()> wakeups,
                         std::function<double()> now)
    : ipc_(std::move(ipc)), wakeups_(std::move(wakeups)), now_(std::move(now)) {}

const std::vector<SwayWindow>* SwayWindows::current() {
  const uint64_t wakeup = wakeups_();
  if (readAtWakeup_ != wakeup) {
    readAtWakeup_ = wakeup;
    if (unansweredAt_ && now_() - *unansweredAt_ < kUnansweredSeconds) {
      windows_.reset();
    } else {
      windows_ = ipc_.windows();
      if (windows_) {
        unansweredAt_.reset();
      } else {
        unansweredAt_ = now_();
      }
    }
  }
  return windows_ ? &*windows_ : nullptr;
}

const SwayWindow* SwayWindows::find(atspi::WindowId id) {
  const auto* windows = current();
  if (windows == nullptr) return nullptr;
  for (const SwayWindow& window : *windows) {
    if (static_cast<atspi::WindowId>(window.id) == id) return &window;
  }
  return nullptr;
}

atspi::WindowSystem SwayWindows::windowSystem() {
  atspi::WindowSystem system;
  system.positionsRelativeToWindow = true;
  system.activeWindow = [this]() -> std::optional<atspi::WindowId> {
    if (const auto* windows = current()) {
      for (const SwayWindow& window : *windows) {
        if (window.focused) return static_cast<atspi::WindowId>(window.id);
      }
    }
    return std::nullopt;
  };
  system.windowPid = [this](atspi::WindowId id) -> std::optional<int32_t> {
    if (const SwayWindow* window = find(id)) return window->pid;
    return std::nullopt;
  };
  system.topWindowOf = [this](int32_t pid) -> std::optional<atspi::WindowId> {
    // The topmost one that shows, else the topmost one (on a workspace that does not show).
    std::optional<atspi::WindowId> hidden;
    if (const auto* windows = current()) {
      for (auto it = windows->rbegin(); it != windows->rend(); ++it) {
        if (it->pid != pid) continue;
        if (it->visible) return static_cast<atspi::WindowId>(it->id);
        if (!hidden) hidden = static_cast<atspi::WindowId>(it->id);
      }
    }
    return hidden;
  };
  system.clientRect = [this](atspi::WindowId id) -> std::optional<platform::Rect> {
    if (const SwayWindow* window = find(id)) return window->content;
    return std::nullopt;
  };
  system.frameRect = [this](atspi::WindowId id) -> std::optional<platform::Rect> {
    if (const SwayWindow* window = find(id)) return window->frame;
    return std::nullopt;
  };
  system.stacking = [this] {
    std::vector<atspi::WindowId> shown;
    if (const auto* windows = current()) {
      for (const SwayWindow& window : *windows) {
        if (window.visible) shown.push_back(static_cast<atspi::WindowId>(window.id));
      }
    }
    return shown;
  };
  return system;
}

}  // namespace wistrel::wayland
