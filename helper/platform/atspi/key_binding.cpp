#include "platform/atspi/key_binding.h"

#include <algorithm>
#include <cctype>

namespace wistrel::atspi {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Adds one modifier name to the shortcut; false for a name that is no modifier.
bool addModifier(std::string_view name, bool& command, Shortcut& shortcut) {
  if (sameName(name, "Primary") || sameName(name, "Control") || sameName(name, "Ctrl") ||
      sameName(name, "Ctl")) {
    command = true;
  } else if (sameName(name, "Shift")) {
    shortcut.modifiers |= kShortcutShift;
  } else if (sameName(name, "Alt") || sameName(name, "Mod1") || sameName(name, "Option")) {
    shortcut.modifiers |= kShortcutOption;
  } else if (sameName(name, "Super") || sameName(name, "Meta") || sameName(name, "Hyper") ||
             sameName(name, "Mod4")) {
    shortcut.modifiers |= kShortcutControl;
  } else {
    return false;
  }
  return true;
}

std::optional<Shortcut> finish(std::string_view key, bool command, Shortcut shortcut) {
  if (key.empty()) return std::nullopt;
  if (!command) shortcut.modifiers |= kShortcutNoCommand;
  if (key.size() == 1) {
    shortcut.key =
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  } else {
    shortcut.key = std::string(key);
  }
  return shortcut;
}

}  // namespace

std::optional<Shortcut> parseKeyBinding(std::string_view binding) {
  // The accelerator is the last field.
  if (size_t last = binding.rfind(';'); last != std::string_view::npos) {
    binding.remove_prefix(last + 1);
  }
  while (!binding.empty() && std::isspace(static_cast<unsigned char>(binding.front()))) {
    binding.remove_prefix(1);
  }
  while (!binding.empty() && std::isspace(static_cast<unsigned char>(binding.back()))) {
    binding.remove_suffix(1);
  }
  if (binding.empty()) return std::nullopt;
  Shortcut shortcut;
  bool command = false;
  if (binding.front() == '<') {
    while (!binding.empty() && binding.front() == '<') {
      size_t close = binding.find('>');
      if (close == std::string_view::npos) return std::nullopt;
      if (!addModifier(binding.substr(1, close - 1), command, shortcut)) {
        shortcut.modifiers |= kShortcutControl;  // a modifier we cannot press for it
      }
      binding.remove_prefix(close + 1);
    }
    return finish(binding, command, shortcut);
  }
  // "Ctrl+Shift+C": modifiers joined by '+', the key last (which may itself be '+').
  for (;;) {
    size_t plus = binding.find('+');
    if (plus == std::string_view::npos || plus == 0 || plus + 1 == binding.size()) break;
    if (!addModifier(binding.substr(0, plus), command, shortcut)) break;
    binding.remove_prefix(plus + 1);
  }
  return finish(binding, command, shortcut);
}

}  // namespace wistrel::atspi
