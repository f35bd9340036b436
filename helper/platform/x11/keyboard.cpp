#include "platform/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace wistrel::x11 {

void KeyboardMap::load(Display* display) {
  keysyms_.fill(NoSymbol);
  shifted_.fill(NoSymbol);
  kinds_.fill(ModifierKind::NotModifier);
  if (display == nullptr) return;
  int low = 0;
  int high = 0;
  XDisplayKeycodes(display, &low, &high);
  low = std::max(low, 0);
  high = std::min(high, 255);
  int perCode = 0;
  if (high >= low) {
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    for (int code = low; map != nullptr && code <= high; ++code) {
      const KeySym* syms = map + static_cast<ptrdiff_t>(code - low) * perCode;
      if (perCode > 0) keysyms_[code] = syms[0];
      if (perCode > 1) shifted_[code] = syms[1];
    }
    if (map != nullptr) XFree(map);
  }
  XModifierKeymap* modifiers = XGetModifierMapping(display);
  if (modifiers == nullptr) return;
  for (int index = 0; index < 8; ++index) {
    for (int i = 0; i < modifiers->max_keypermod; ++i) {
      KeyCode code = modifiers->modifiermap[index * modifiers->max_keypermod + i];
      if (code == 0) continue;
      KeySym sym = keysyms_[code];
      ModifierKind kind = modifierKindOfKeysym(sym);
      // A key of the Shift or Control row whose symbol says nothing else is of that row's kind.
      if (kind == ModifierKind::Other && sym == NoSymbol) {
        kind = index == ShiftMapIndex     ? ModifierKind::Shift
               : index == ControlMapIndex ? ModifierKind::Control
               : index == LockMapIndex    ? ModifierKind::NotModifier
                                          : ModifierKind::Other;
      }
      if (index == LockMapIndex) kind = ModifierKind::NotModifier;
      kinds_[code] = kind;
    }
  }
  XFreeModifiermap(modifiers);
}

KeyCode KeyboardMap::keycodeOf(KeySym keysym) const {
  if (keysym == NoSymbol) return 0;
  for (unsigned code = 8; code < 256; ++code) {
    if (keysyms_[code] == keysym) return static_cast<KeyCode>(code);
  }
  for (unsigned code = 8; code < 256; ++code) {
    if (shifted_[code] == keysym) return static_cast<KeyCode>(code);
  }
  return 0;
}

KeyCode KeyboardMap::keyOfModifier(ModifierKind kind) const {
  KeySym keysym = kind == ModifierKind::Shift     ? XK_Shift_L
                  : kind == ModifierKind::Control ? XK_Control_L
                  : kind == ModifierKind::Alt     ? XK_Alt_L
                                                  : NoSymbol;
  KeyCode code = keycodeOf(keysym);
  return code != 0 && kinds_[code] == kind ? code : 0;
}

void OwnStrokes::setWatching(bool watching) {
  // What is remembered stays: events of strokes made while the monitors watched may still be on
  // their way when watching stops, and be read after it has started again.
  watching_ = watching;
}

void OwnStrokes::add(unsigned long serial, unsigned keycode, bool press) {
  if (!watching_) return;
  if (entries_.size() == kMaxEntries) entries_.pop_front();
  entries_.push_back({serial, keycode, press});
}

void OwnStrokes::forget(unsigned long serial, unsigned keycode, bool press) {
  std::erase_if(entries_, [&](const Entry& e) {
    return e.serial == serial && e.keycode == keycode && e.press == press;
  });
}

bool OwnStrokes::take(unsigned long serial, unsigned keycode, bool press) {
  while (!entries_.empty() && entries_.front().serial < serial) entries_.pop_front();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.serial == serial && e.keycode == keycode && e.press == press;
  });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

Keyboard::Keyboard(Connection& connection) : connection_(connection) {
  connection_.addXListener([this](const XEvent& event) {
    if (event.type == MappingNotify) loaded_ = false;
  });
}

const KeyboardMap* Keyboard::map() {
  Display* d = connection_.display();
  if (d == nullptr) return nullptr;
  if (!loaded_) {
    map_.load(d);
    loaded_ = true;
  }
  return &map_;
}

}  // namespace wistrel::x11
