// Menu shortcuts as the accessibility bus gives them ("mnemonic;path;accelerator", the accelerator
// in the toolkit's "<Primary><Shift>c" form, or "Ctrl+Shift+C"), turned into the key and modifier
// mask the helper compares. Control plays the part of the command key on this desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wistrel::atspi {

// Modifier bits as the helper counts them: 0 is the command key alone.
inline constexpr int64_t kShortcutShift = 1;
inline constexpr int64_t kShortcutOption = 2;
inline constexpr int64_t kShortcutControl = 4;  // a modifier with no counterpart here (Super, Meta)
inline constexpr int64_t kShortcutNoCommand = 8;

struct Shortcut {
  std::string key;  // one ASCII letter in upper case; other keys as the binding names them
  int64_t modifiers = 0;
  bool operator==(const Shortcut&) const = default;
};

// The shortcut of a key binding, or none when it names no key.
std::optional<Shortcut> parseKeyBinding(std::string_view binding);

}  // namespace wistrel::atspi
