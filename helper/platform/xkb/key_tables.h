// The helper's keys in the keysyms both Linux backends type and read them by: the keysym of each
// of the helper's virtual key codes, the text a key types, which keysyms are modifiers and of
// which kind, and the helper's event flags for a set of held modifiers.
//
// Control plays the part of the command key on this desktop: the flags of the helper's events say
// Command where the user holds Control, and a stroke asked for with Command is typed with Control.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <string>

namespace wistrel::xkb {

// The modifiers the helper tells apart. Other: every other key of the modifier map (Super,
// AltGr, ...). Lock keys (Caps Lock, Num Lock, Scroll Lock) are no modifier here: they toggle a
// state, and pressing or releasing them around a stroke would change it.
enum class ModifierKind : uint8_t { NotModifier, Shift, Control, Alt, Other };
using ModifierSet = uint8_t;  // one bit per ModifierKind
constexpr ModifierSet modifierBit(ModifierKind kind) {
  return static_cast<ModifierSet>(1u << static_cast<unsigned>(kind));
}

// The helper's event flags for held modifiers: Control → Command, Shift → Shift, Alt → Alternate.
// Other modifiers carry no flag.
uint64_t flagsOfModifiers(ModifierSet held);
// The modifiers a stroke's flags ask for: Command and Control → Control, Shift, Alternate → Alt.
ModifierSet modifiersOfFlags(uint64_t flags);

// The keysym of a virtual key code of the helper (8 is C, 9 is V, 55 the command key, ...), or
// XKB_KEY_NoSymbol for a code that has no key here.
xkb_keysym_t keysymOfVirtualKey(uint16_t keyCode);

// The text of a key as the helper's key events carry it in charactersIgnoringModifiers: the
// keysym's character; for the navigation and function keys, which type none, the private-use
// character the helper's events use for them; none for keys without either (modifiers).
std::optional<std::string> keysymText(xkb_keysym_t keysym);

// The kind of modifier a keysym names when its key is in the modifier map.
ModifierKind modifierKindOfKeysym(xkb_keysym_t keysym);

}  // namespace wistrel::xkb
