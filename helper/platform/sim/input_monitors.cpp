// platform::EventMonitors over the simulated desktop, the user's hand that feeds them, and the
// selection-changed and primary-selection notifications.
#include <algorithm>

#include "platform/sim/desktop.h"
#include "platform/sim/text_model.h"

namespace wistrel::sim {

namespace {

bool masksMeet(uint64_t a, uint64_t b) { return (a & b) != 0; }

constexpr uint64_t kKeyMasks = platform::kEventMaskKeyDown | platform::kEventMaskKeyUp;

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
  desk_->notifyPrimary();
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
  const uint64_t offered = globalInput_ == GlobalInput::All    ? ~uint64_t{0}
                           : globalInput_ == GlobalInput::Keys ? kKeyMasks
                                                               : 0;
  if ((mask & ~offered) != 0) return std::nullopt;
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
  if (globalInput_ != GlobalInput::All) return Point{0, height};  // not shown: the origin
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

namespace wistrel::sim {

std::optional<platform::ObserverToken> Desktop::addSelectionObserver(
    platform::SelectionChangeHandler handler) {
  count("addSelectionObserver");
  if (!selectionNotifications_ || !handler) return std::nullopt;
  platform::ObserverToken token = nextObserver_++;
  selectionObservers_.emplace(token, std::move(handler));
  return token;
}

void Desktop::removeSelectionObserver(platform::ObserverToken token) {
  count("removeSelectionObserver");
  selectionObservers_.erase(token);
}

std::optional<platform::ObserverToken> Desktop::addPrimaryObserver(std::function<void()> handler) {
  count("addPrimaryObserver");
  if (!primaryNotifications_ || !handler) return std::nullopt;
  platform::ObserverToken token = nextObserver_++;
  primaryObservers_.emplace(token, std::move(handler));
  return token;
}

void Desktop::removePrimaryObserver(platform::ObserverToken token) {
  count("removePrimaryObserver");
  primaryObservers_.erase(token);
}

void Desktop::primaryChanged() { notifyPrimary(); }

void Desktop::notifyPrimary() {
  for (const auto& [token, handler] : primaryObservers_) {
    loop_.post([this, token = token] {
      auto it = primaryObservers_.find(token);
      if (it == primaryObservers_.end()) return;   // removed since
      std::function<void()> handler = it->second;  // it may remove itself
      handler();
    });
  }
}

Desktop::SelectionState Desktop::selectionState(const ElementState& element) const {
  SelectionState state;
  if (auto it = element.attrs.find("AXSelectedTextRange");
      it != element.attrs.end() && it->second.error == 0) {
    if (const Range* r = rangeIn(it->second.value)) state.range = *r;
  }
  Value selected;
  auto listed = element.attrs.find("AXSelectedText");
  if (listed != element.attrs.end()) {
    if (listed->second.error == 0) selected = listed->second.value;
  } else if (readSelectedText(element, selected) != platform::kAXErrorSuccess) {
    selected = Value{};
  }
  if (const auto* text = selected.get<std::string>()) state.text = *text;
  return state;
}

void Desktop::changeElement(const std::string& id, const std::function<void()>& change) {
  const ElementState* element = selectionObservers_.empty() ? nullptr : findElement(id);
  if (!element) {
    change();
    return;
  }
  SelectionState before = selectionState(*element);
  change();
  element = findElement(id);
  if (!element) return;
  SelectionState after = selectionState(*element);
  // Only a selection that was or is there counts: a caret that moves is not notified.
  if (after == before || (!before.selected() && !after.selected())) return;
  platform::SelectionChange notice{handleOf(id), element->pid};
  for (const auto& [token, handler] : selectionObservers_) {
    loop_.post([this, token = token, notice] {
      auto it = selectionObservers_.find(token);
      if (it == selectionObservers_.end()) return;            // removed since
      platform::SelectionChangeHandler handler = it->second;  // it may remove itself
      handler(notice);
    });
  }
}

}  // namespace wistrel::sim
