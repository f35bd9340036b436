#include "platform/x11/key_events.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <utility>

namespace wistrel::x11 {

namespace {

// What an event of this service holds: the key as the helper named it, and its flags once set.
struct Stroke {
  KeySym keysym = NoSymbol;
  bool down = false;
  std::optional<uint64_t> flags;
};

constexpr ModifierKind kStrokeModifiers[] = {ModifierKind::Shift, ModifierKind::Control,
                                             ModifierKind::Alt};

template <class T>
bool contains(const std::vector<T>& items, const T& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

template <class T>
bool remove(std::vector<T>& items, const T& item) {
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return false;
  items.erase(it);
  return true;
}

}  // namespace

bool KeyEvents::xtestAvailable() {
  Display* d = connection_.display();
  if (d == nullptr) return false;
  if (!xtest_) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    xtest_ = XTestQueryExtension(d, &event, &error, &major, &minor) == True;
  }
  return *xtest_;
}

std::optional<platform::EventSource> KeyEvents::createSource(int stateId) {
  if (!xtestAvailable()) return std::nullopt;
  // All events go to the one XTest keyboard: a source has nothing of its own to hold.
  return platform::EventSource{std::make_shared<int>(stateId)};
}

std::optional<platform::KeyEvent> KeyEvents::createKeyboardEvent(const platform::EventSource*,
                                                                 uint16_t keyCode, bool keyDown) {
  if (!xtestAvailable()) return std::nullopt;
  KeySym keysym = keysymOfVirtualKey(keyCode);
  const KeyboardMap* map = keyboard_.map();
  if (keysym == NoSymbol || map == nullptr || map->keycodeOf(keysym) == 0) return std::nullopt;
  auto stroke = std::make_shared<Stroke>();
  stroke->keysym = keysym;
  stroke->down = keyDown;
  return platform::KeyEvent{stroke};
}

void KeyEvents::setFlags(platform::KeyEvent& event, uint64_t flags) {
  if (auto* stroke = static_cast<Stroke*>(event.handle.get())) stroke->flags = flags;
}

void KeyEvents::send(Display* d, KeyCode code, bool press) {
  XTestFakeKeyEvent(d, code, press ? True : False, CurrentTime);
  // The request just queued is the last one made.
  keyboard_.own().add(NextRequest(d) - 1, code, press);
}

std::vector<KeyCode> KeyEvents::modifiersDown(Display* d, const KeyboardMap& map) {
  char keys[32] = {};
  XQueryKeymap(d, keys);
  std::vector<KeyCode> down;
  for (unsigned code = 8; code < 256; ++code) {
    if (((keys[code / 8] >> (code % 8)) & 1) != 0 && map.kind(code) != ModifierKind::NotModifier) {
      down.push_back(static_cast<KeyCode>(code));
    }
  }
  return down;
}

void KeyEvents::holdExactly(Display* d, const KeyboardMap& map, ModifierSet wanted) {
  ModifierSet held = 0;
  std::vector<KeyCode> unwanted;
  for (KeyCode code : modifiersDown(d, map)) {
    ModifierKind kind = map.kind(code);
    if (wanted & modifierBit(kind)) {
      held |= modifierBit(kind);
    } else {
      unwanted.push_back(code);
    }
  }
  // The stroke's modifiers go down before any other is released: a modifier released while no
  // other key went down since it was pressed is a tap of it, which many applications and window
  // managers act on (Alt shows a menu bar, Super an overview).
  for (ModifierKind kind : kStrokeModifiers) {
    if (!(wanted & modifierBit(kind)) || (held & modifierBit(kind))) continue;
    KeyCode code = map.keyOfModifier(kind);
    if (code == 0) continue;
    send(d, code, true);
    pressedForStroke_.push_back(code);
  }
  std::vector<std::pair<KeyCode, unsigned long>> released;
  for (KeyCode code : unwanted) {
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    unsigned long serial = NextRequest(d) - 1;
    keyboard_.own().add(serial, code, false);
    released.emplace_back(code, serial);
  }
  if (released.empty()) return;
  // XTest releases only keys of its own device: a modifier held on another keyboard is still
  // down, and its release made no event.
  std::vector<KeyCode> still = modifiersDown(d, map);
  for (const auto& [code, serial] : released) {
    if (contains(still, code)) {
      keyboard_.own().forget(serial, code, false);
      continue;
    }
    bool ours = remove(pressedForStroke_, code) ||
                std::any_of(modifierKeys_.begin(), modifierKeys_.end(),
                            [key = code](const HeldModifier& m) { return m.code == key; });
    if (!ours && !contains(releasedForStroke_, code)) releasedForStroke_.push_back(code);
  }
}

void KeyEvents::restoreIfDone(Display* d) {
  if (!keysDown_.empty() || !modifierKeys_.empty()) return;
  for (KeyCode code : pressedForStroke_) send(d, code, false);
  for (KeyCode code : releasedForStroke_) send(d, code, true);
  pressedForStroke_.clear();
  releasedForStroke_.clear();
}

void KeyEvents::post(int, const platform::KeyEvent& event) {
  const auto* stroke = static_cast<const Stroke*>(event.handle.get());
  Display* d = connection_.display();
  const KeyboardMap* map = keyboard_.map();
  if (stroke == nullptr || d == nullptr || map == nullptr || !xtestAvailable()) return;
  KeyCode code = map->keycodeOf(stroke->keysym);
  if (code == 0) return;

  if (map->kind(code) != ModifierKind::NotModifier) {
    // A modifier key of its own: held until its key-up, for the strokes in between.
    auto it = std::find_if(modifierKeys_.begin(), modifierKeys_.end(),
                           [key = code](const HeldModifier& m) { return m.code == key; });
    if (stroke->down && it == modifierKeys_.end()) {
      bool alreadyDown = contains(modifiersDown(d, *map), code);
      if (!alreadyDown) send(d, code, true);
      modifierKeys_.push_back({code, !alreadyDown});
    } else if (!stroke->down && it != modifierKeys_.end()) {
      // A key a stroke released meanwhile is not released twice.
      if (it->pressedByUs && contains(modifiersDown(d, *map), code)) send(d, code, false);
      modifierKeys_.erase(it);
      restoreIfDone(d);
    }
    XFlush(d);
    return;
  }

  ModifierSet wanted = 0;
  if (stroke->flags) {
    wanted = modifiersOfFlags(*stroke->flags);
  } else {
    for (const HeldModifier& m : modifierKeys_) wanted |= modifierBit(map->kind(m.code));
  }
  holdExactly(d, *map, wanted);
  if (stroke->down) {
    if (!contains(keysDown_, code)) keysDown_.push_back(code);
    send(d, code, true);
  } else if (remove(keysDown_, code)) {
    send(d, code, false);
  }
  restoreIfDone(d);
  XFlush(d);
}

}  // namespace wistrel::x11
