#include "commands/keystrokes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "access/element_access.h"

namespace wistrel {

using platform::AXElement;
using platform::EventSource;
using platform::KeyEvent;
using platform::Value;

namespace {

constexpr int kCombinedSessionState = 0;
constexpr int kHIDEventTap = 0;

struct StrokeKey {
  uint16_t keyCode;
  bool keyDown;
  std::optional<uint64_t> flags;  // none: the event keeps the flags it was made with
};

// Makes every event of the stroke, or none when any cannot be made: a stroke is sent whole or not
// at all. Without a source the events are made without one.
std::optional<KeyStroke> makeStroke(platform::KeyEvents& keys,
                                    std::initializer_list<StrokeKey> strokeKeys) {
  std::optional<EventSource> source = keys.createSource(kCombinedSessionState);
  KeyStroke stroke;
  for (const StrokeKey& key : strokeKeys) {
    auto event = keys.createKeyboardEvent(source ? &*source : nullptr, key.keyCode, key.keyDown);
    if (!event) return std::nullopt;
    if (key.flags) keys.setFlags(*event, *key.flags);
    stroke.events.push_back(std::move(*event));
  }
  return stroke;
}

// Terminals by application id. Those with Control+Shift+C and Control+Shift+V as their copy and
// paste keys, and those whose Control+Shift+C still interrupts the program (no stroke is safe).
constexpr std::array kTerminals = {
    TerminalStrokes{"org.gnome.terminal", true},
    TerminalStrokes{"gnome-terminal", true},
    TerminalStrokes{"gnome-terminal-server", true},
    TerminalStrokes{"org.gnome.console", true},
    TerminalStrokes{"kgx", true},
    TerminalStrokes{"org.gnome.ptyxis", true},
    TerminalStrokes{"konsole", true},
    TerminalStrokes{"kitty", true},
    TerminalStrokes{"alacritty", true},
    TerminalStrokes{"foot", true},
    TerminalStrokes{"footclient", true},
    TerminalStrokes{"tilix", true},
    TerminalStrokes{"terminator", true},
    TerminalStrokes{"xfce4-terminal", true},
    TerminalStrokes{"mate-terminal", true},
    TerminalStrokes{"lxterminal", true},
    TerminalStrokes{"qterminal", true},
    TerminalStrokes{"st", true},
    TerminalStrokes{"st-256color", true},
    TerminalStrokes{"wezterm", true},
    TerminalStrokes{"ghostty", true},
    TerminalStrokes{"terminology", true},
    TerminalStrokes{"sakura", true},
    TerminalStrokes{"guake", true},
    TerminalStrokes{"tilda", true},
    TerminalStrokes{"blackbox", true},
    TerminalStrokes{"xterm", false},
    TerminalStrokes{"uxterm", false},
    TerminalStrokes{"urxvt", false},
    TerminalStrokes{"rxvt", false},
    TerminalStrokes{"rxvt-unicode", false},
    TerminalStrokes{"aterm", false},
    TerminalStrokes{"eterm", false},
};

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The application's focused element now: the element, none (the application exposes none), or
// the error of a read that says nothing about it.
struct TargetFocusRead {
  platform::AXError error = platform::kAXErrorSuccess;
  AXElement element;  // empty: none
};

TargetFocusRead readFocus(platform::Accessibility& ax, int32_t pid) {
  Value value;
  TargetFocusRead read;
  read.error = ax.copyAttributeValue(ax.createApplication(pid), "AXFocusedUIElement", value);
  switch (read.error) {
    case platform::kAXErrorSuccess:
      if (const auto* element = value.get<AXElement>()) read.element = *element;
      return read;
    // The application answered: it has no focused element, or keeps it to itself.
    case platform::kAXErrorNoValue:
    case platform::kAXErrorAttributeUnsupported:
    case platform::kAXErrorNotImplemented:
      read.error = platform::kAXErrorSuccess;
      return read;
    default:
      return read;
  }
}

bool hasTerminalSubrole(platform::Accessibility& ax, const AXElement& element) {
  return attrString(ax, element, "AXSubrole") == kTerminalSubrole;
}

}  // namespace

std::optional<KeyStroke> makeKey(platform::KeyEvents& keys, uint16_t keyCode, uint64_t flags) {
  return makeStroke(keys, {{keyCode, true, flags}, {keyCode, false, flags}});
}

std::optional<KeyStroke> makeCmdV(platform::KeyEvents& keys, uint64_t extraFlags) {
  const uint64_t flags = platform::kEventFlagMaskCommand | extraFlags;
  return makeStroke(keys, {{kVirtualKeyCommand, true, std::nullopt},
                           {kVirtualKeyV, true, flags},
                           {kVirtualKeyV, false, flags},
                           {kVirtualKeyCommand, false, std::nullopt}});
}

void postStroke(platform::KeyEvents& keys, const KeyStroke& stroke) {
  for (const KeyEvent& event : stroke.events) keys.post(kHIDEventTap, event);
}

std::optional<TerminalStrokes> terminalOfApplicationId(std::string_view applicationId) {
  std::string id = lowerAscii(applicationId);
  std::string_view last = id;
  if (auto dot = last.rfind('.'); dot != std::string_view::npos) last.remove_prefix(dot + 1);
  for (const TerminalStrokes& terminal : kTerminals) {
    if (terminal.id == id || terminal.id == last) return terminal;
  }
  return std::nullopt;
}

std::variant<KeyTarget, std::string> readKeyTarget(platform::Platform& platform,
                                                   std::optional<int32_t> pid) {
  auto app = platform.workspace.frontmostApplication();
  if (!app) return std::string(kErrorFocusUnreadable);
  if (pid && app->pid != *pid) return std::string(kErrorFocusChanged);
  KeyTarget target;
  target.pid = app->pid;
  std::optional<TerminalStrokes> known;
  if (app->bundleId) known = terminalOfApplicationId(*app->bundleId);
  if (known && !known->controlShift) return std::string(kErrorNoSafeStroke);
  TargetFocusRead focus = readFocus(platform.ax, app->pid);
  if (focus.error == platform::kAXErrorAPIDisabled) return std::string(kErrorNoPermission);
  target.readable = focus.error == platform::kAXErrorSuccess;
  target.focused = focus.element;
  if (known) {
    target.terminal = true;
    return target;
  }
  if (!target.readable) return std::string(kErrorFocusUnreadable);
  target.terminal = target.focused && hasTerminalSubrole(platform.ax, target.focused);
  return target;
}

bool keyTargetHolds(platform::Platform& platform, const KeyTarget& target) {
  auto app = platform.workspace.frontmostApplication();
  if (!app || app->pid != target.pid) return false;
  // A terminal known by its id that could not be read before is judged by its pid alone.
  if (!target.readable) return true;
  TargetFocusRead focus = readFocus(platform.ax, target.pid);
  if (focus.error != platform::kAXErrorSuccess) return false;
  if (!target.focused || !focus.element) return !target.focused && !focus.element;
  return platform.ax.equal(target.focused, focus.element);
}

std::optional<KeyStroke> makeCopyStroke(platform::KeyEvents& keys, const KeyTarget& target) {
  uint64_t flags = platform::kEventFlagMaskCommand;
  if (target.terminal) flags |= platform::kEventFlagMaskShift;
  return makeKey(keys, kVirtualKeyC, flags);
}

std::optional<KeyStroke> makePasteStroke(platform::KeyEvents& keys, const KeyTarget& target) {
  return makeCmdV(keys, target.terminal ? platform::kEventFlagMaskShift : 0);
}

}  // namespace wistrel
