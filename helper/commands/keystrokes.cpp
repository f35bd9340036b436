#include "commands/keystrokes.h"

#include <optional>

namespace wistrel {

using platform::EventSource;
using platform::KeyEvent;

namespace {

constexpr int kCombinedSessionState = 0;
constexpr int kHIDEventTap = 0;

struct Stroke {
  uint16_t keyCode;
  bool keyDown;
  std::optional<uint64_t> flags;  // none: the event keeps the flags it was made with
};

// Creates every event first, then posts them in order. An event that cannot be created is
// skipped; without a source the events are made without one.
void postStrokes(State& state, std::initializer_list<Stroke> strokes) {
  auto& keys = state.platform.keys;
  std::optional<EventSource> source = keys.createSource(kCombinedSessionState);
  std::vector<KeyEvent> events;
  for (const Stroke& stroke : strokes) {
    auto event =
        keys.createKeyboardEvent(source ? &*source : nullptr, stroke.keyCode, stroke.keyDown);
    if (!event) continue;
    if (stroke.flags) keys.setFlags(*event, *stroke.flags);
    events.push_back(std::move(*event));
  }
  for (const KeyEvent& event : events) keys.post(kHIDEventTap, event);
}

}  // namespace

void postKey(State& state, uint16_t keyCode, uint64_t flags) {
  postStrokes(state, {{keyCode, true, flags}, {keyCode, false, flags}});
}

void postCmdV(State& state) {
  constexpr uint64_t command = platform::kEventFlagMaskCommand;
  postStrokes(state, {{kVirtualKeyCommand, true, std::nullopt},
                      {kVirtualKeyV, true, command},
                      {kVirtualKeyV, false, command},
                      {kVirtualKeyCommand, false, std::nullopt}});
}

}  // namespace wistrel
