// The keyboard as the X server maps it, for both directions of input: which keys are modifiers
// and of which kind, and the key that types each keysym (the helper's keys as keysyms, their text
// and flags: platform/xkb/key_tables.h).
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/x11/connection.h"
#include "platform/xkb/key_tables.h"

namespace wistrel::x11 {

using xkb::flagsOfModifiers;
using xkb::keysymOfVirtualKey;
using xkb::keysymText;
using xkb::modifierBit;
using xkb::ModifierKind;
using xkb::modifierKindOfKeysym;
using xkb::ModifierSet;
using xkb::modifiersOfFlags;

// One reading of the server's keymap: per keycode its unshifted keysym of the first group and,
// for the keys of the modifier map, their kind.
class KeyboardMap {
 public:
  void load(Display* display);
  KeySym keysym(unsigned keycode) const { return keycode < 256 ? keysyms_[keycode] : NoSymbol; }
  ModifierKind kind(unsigned keycode) const {
    return keycode < 256 ? kinds_[keycode] : ModifierKind::NotModifier;
  }
  // The key that types `keysym` without Shift, else with Shift; 0 when no key has it.
  KeyCode keycodeOf(KeySym keysym) const;
  // The key pressed for a modifier: the left key of its kind (Shift_L, Control_L, Alt_L), 0 when
  // the keymap has none.
  KeyCode keyOfModifier(ModifierKind kind) const;

 private:
  std::array<KeySym, 256> keysyms_{};
  std::array<KeySym, 256> shifted_{};
  std::array<ModifierKind, 256> kinds_{};
};

// The helper's own synthetic key events, told apart from everyone else's when their raw events
// come back to the input monitors.
//
// The helper types through XTest, and so do other programs (the test suite's simulated user,
// remote-control tools): they all share the server's one XTest keyboard, so the device of an event
// does not say who made it, and dropping that device's events would hide a real user's typing.
// What does say it is the sequence number: an event that the server generates while it carries
// out one of our requests reaches us stamped with that request's number. Each key event the helper
// posts is remembered with the number of its request, its keycode and its direction, and the raw
// event that matches all three is the helper's own. Someone else's event could only match if it
// came from a request the server ran between two of ours, for the same key in the same direction.
class OwnStrokes {
 public:
  // Strokes are only remembered while the monitors read raw input: else no event comes back.
  // Those remembered before watching stops are kept.
  void setWatching(bool watching);
  bool watching() const { return watching_; }
  void add(unsigned long serial, unsigned keycode, bool press);
  // A request that made no event after all (a release of a key that another device holds).
  void forget(unsigned long serial, unsigned keycode, bool press);
  // True, and forgotten, when the event is one of ours. What was remembered of earlier requests
  // is dropped: their events came before this one.
  bool take(unsigned long serial, unsigned keycode, bool press);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    unsigned long serial;
    unsigned keycode;
    bool press;
  };
  static constexpr size_t kMaxEntries = 256;
  std::deque<Entry> entries_;
  bool watching_ = false;
};

// The keymap and the record of own strokes, shared by the monitors and the synthetic keys. The
// keymap is read again after the server says it changed.
class Keyboard {
 public:
  explicit Keyboard(Connection& connection);
  // The current keymap, or null without a display.
  const KeyboardMap* map();
  OwnStrokes& own() { return own_; }

 private:
  Connection& connection_;
  KeyboardMap map_;
  bool loaded_ = false;
  OwnStrokes own_;
};

}  // namespace wistrel::x11
