// platform::KeyEvents over the simulated desktop: posted keys are recorded, and Command+C and
// Command+V make the frontmost application copy or paste.
#include "platform/sim/desktop.h"

namespace wistrel::sim {

namespace {

constexpr uint16_t kKeyC = 8;
constexpr uint16_t kKeyV = 9;

struct SourceState {
  int stateId = 0;
};
struct KeyState {
  uint16_t keyCode = 0;
  bool down = false;
  uint64_t flags = 0;
  bool hadSource = false;
};

}  // namespace

void Desktop::failKeyEvent(uint16_t keyCode, std::optional<bool> down) {
  failKeyEvents_.emplace_back(keyCode, down);
}

std::optional<platform::EventSource> Desktop::createSource(int stateId) {
  count("createSource");
  if (failSource_ || limited(platform::kLimitKeys)) return std::nullopt;
  return platform::EventSource{std::make_shared<SourceState>(SourceState{stateId})};
}

std::optional<platform::KeyEvent> Desktop::createKeyboardEvent(const platform::EventSource* source,
                                                               uint16_t keyCode, bool keyDown) {
  count("createKeyboardEvent");
  if (limited(platform::kLimitKeys)) return std::nullopt;
  for (const auto& [code, down] : failKeyEvents_) {
    if (code == keyCode && (!down || *down == keyDown)) return std::nullopt;
  }
  bool hadSource = source != nullptr && source->handle != nullptr;
  return platform::KeyEvent{std::make_shared<KeyState>(KeyState{keyCode, keyDown, 0, hadSource})};
}

void Desktop::setFlags(platform::KeyEvent& event, uint64_t flags) {
  count("setFlags");
  if (auto state = std::static_pointer_cast<KeyState>(event.handle)) state->flags = flags;
}

void Desktop::post(int tap, const platform::KeyEvent& event) {
  count("post");
  auto state = std::static_pointer_cast<KeyState>(event.handle);
  if (!state) return;
  PostedKey key{state->keyCode,   state->down,           state->flags, tap,
                state->hadSource, frontmost_.value_or(0)};
  postedKeys_.push_back(key);
  reactToKey(key);
}

std::optional<std::string> Desktop::focusedIdOf(AppState& app) {
  auto it = app.attrs.find("AXFocusedUIElement");
  if (it == app.attrs.end() || it->second.error != 0) return std::nullopt;
  const auto* handle = it->second.value.get<AXElement>();
  if (!handle) return std::nullopt;
  Target t = resolve(*handle);
  if (t.error != 0 || !t.element) return std::nullopt;
  return handle->as<ElementRef>()->id;
}

void Desktop::reactToKey(const PostedKey& key) {
  if (!key.down || !(key.flags & platform::kEventFlagMaskCommand)) return;
  if (key.keyCode != kKeyC && key.keyCode != kKeyV) return;
  AppState* app = frontmost_ ? appFor(*frontmost_) : nullptr;
  if (!app) return;
  int32_t pid = app->pid;
  if (key.keyCode == kKeyC) {
    const CopyReaction& reaction = app->onCopy;
    if (reaction.kind == CopyReaction::Kind::Ignore) return;
    loop_.postAfter(reaction.afterMs / 1000.0, [this, pid, reaction] {
      AppState* a = appFor(pid);
      if (!a) return;  // quit in the meantime
      if (reaction.kind == CopyReaction::Kind::Text) {
        setPasteboard(reaction.text, !reaction.text.has_value(), pid);
        return;
      }
      auto focused = focusedIdOf(*a);
      auto text = focused ? selectedTextOf(*focused) : std::nullopt;
      if (!text || text->empty()) return;  // nothing selected: the copy writes nothing
      setPasteboard(*text, false, pid);
    });
    return;
  }
  const PasteReaction& reaction = app->onPaste;
  if (!reaction.insert) return;
  loop_.postAfter(reaction.afterMs / 1000.0, [this, pid] {
    AppState* a = appFor(pid);
    if (!a) return;
    auto id = focusedIdOf(*a);
    ElementState* focused = id ? findElement(*id) : nullptr;
    auto text = pasteboardText();
    if (!focused || !text) return;
    auto value = focused->attrs.find("AXValue");
    if (value == focused->attrs.end() || value->second.error != 0 ||
        !value->second.value.get<std::string>()) {
      return;  // not a text element
    }
    changeElement(*id, [&] { replaceSelection(*focused, *text, false); });
  });
}

}  // namespace wistrel::sim
