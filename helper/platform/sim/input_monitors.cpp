// platform::EventMonitors over the simulated desktop, and the user's hand that feeds them.
#include <algorithm>

#include "platform/sim/desktop.h"

namespace wistrel::sim {

namespace {

bool masksMeet(uint64_t a, uint64_t b) { return (a & b) != 0; }

}  // namespace

void UserInput::mouseDown(Point p, int64_t clicks, uint64_t flags) {
  desk_->pointer_ = p;
  desk_->deliver({platform::EventType::LeftMouseDown, clicks, flags, std::nullopt},
                 platform::kEventMaskLeftMouseDown);
}
void UserInput::mouseUp(Point p, int64_t clicks, uint64_t flags) {
  desk_->pointer_ = p;
  desk_->deliver({platform::EventType::LeftMouseUp, clicks, flags, std::nullopt},
                 platform::kEventMaskLeftMouseUp);
}
void UserInput::keyDown(std::optional<std::string> characters, uint64_t flags) {
  desk_->deliver({platform::EventType::KeyDown, 0, flags, std::move(characters)},
                 platform::kEventMaskKeyDown);
}
void UserInput::keyUp(std::optional<std::string> characters, uint64_t flags) {
  desk_->deliver({platform::EventType::KeyUp, 0, flags, std::move(characters)},
                 platform::kEventMaskKeyUp);
}
void UserInput::scroll(Point p) {
  desk_->pointer_ = p;
  desk_->deliver({platform::EventType::ScrollWheel, 0, 0, std::nullopt},
                 platform::kEventMaskScrollWheel);
}
void UserInput::move(Point p) { desk_->pointer_ = p; }

std::vector<uint64_t> Desktop::monitorMasks() const {
  std::vector<uint64_t> masks;
  for (const auto& m : monitors_) masks.push_back(m.mask);
  return masks;
}

std::optional<platform::MonitorToken> Desktop::addGlobalMonitor(uint64_t mask,
                                                                platform::MonitorHandler handler) {
  count("addGlobalMonitor");
  if (masksMeet(mask, failMonitorMask_) || !handler || limited(platform::kLimitSelectionWatch)) {
    return std::nullopt;
  }
  platform::MonitorToken token = nextToken_++;
  monitors_.push_back(Monitor{token, mask, std::move(handler)});
  return token;
}

void Desktop::removeMonitor(platform::MonitorToken token) {
  count("removeMonitor");
  std::erase_if(monitors_, [token](const Monitor& m) { return m.token == token; });
}

Point Desktop::mouseLocation() {
  count("mouseLocation");
  double height = screens_.empty() ? 0 : screens_.front().size.height;
  return Point{pointer_.x, height - pointer_.y};
}

void Desktop::deliver(platform::MonitorEvent event, uint64_t mask) {
  for (const auto& monitor : monitors_) {
    if (!masksMeet(monitor.mask, mask)) continue;
    loop_.post([this, token = monitor.token, event] {
      // Removed since the event was queued: not delivered.
      auto it = std::find_if(monitors_.begin(), monitors_.end(),
                             [token](const Monitor& m) { return m.token == token; });
      if (it == monitors_.end()) return;
      platform::MonitorHandler handler = it->handler;  // it may remove itself
      handler(event);
    });
  }
}

}  // namespace wistrel::sim
