// Synthetic key strokes, and the target they are aimed at.
//
// The rule: keys land only where they were meant to. The stroke for a target (which keys, with
// which flags) is settled from what the accessibility service says before any key goes down;
// right before the keys are posted the target is read again, and the stroke is skipped when it no
// longer holds. Posting itself waits for nothing: every event is made first, then all are posted
// in one go, so no modifier stays down while the helper waits. A stroke any of whose events cannot
// be made is not sent at all (a Command left down, or a V without its Command, would land as
// something else): the command that wanted it answers "keys-unavailable".
//
// The target is the frontmost application and its focused element:
// - An application whose id names a terminal (kTerminalStrokes), or whose focused element has the
//   subrole "AXTerminal", gets the terminal's own strokes: Command+Shift+C and Command+Shift+V,
//   since Command+C would interrupt its program and Command+V type a control character. A
//   terminal known to have no such strokes gets none.
// - Otherwise the focused element must be readable: an application that answers but exposes no
//   focused element (a browser that keeps its page to itself) still gets Command+C and
//   Command+V, and then the recheck wants it still exposing none. Where nothing can be read (no
//   accessible application for the pid, or one that does not answer), no stroke is sent: such a
//   program may be a terminal we cannot recognise.
// - The recheck wants the same frontmost pid and an equal focused element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace wistrel {

inline constexpr uint16_t kVirtualKeyC = 8;
inline constexpr uint16_t kVirtualKeyV = 9;
inline constexpr uint16_t kVirtualKeyCommand = 55;

// The events of one stroke, every one of them made: posting it posts them all, in order.
struct KeyStroke {
  std::vector<platform::KeyEvent> events;
};

// Key-down then key-up of `keyCode`, both carrying exactly `flags`; no separate modifier events.
// None when any of its events cannot be made.
std::optional<KeyStroke> makeKey(platform::KeyEvents& keys, uint16_t keyCode, uint64_t flags);

// Command down, V down, V up, Command up; the Command flag (and `extraFlags`) is set on the two V
// events only. None when any of its events cannot be made.
std::optional<KeyStroke> makeCmdV(platform::KeyEvents& keys, uint64_t extraFlags = 0);

// Posts the stroke's events in one go.
void postStroke(platform::KeyEvents& keys, const KeyStroke& stroke);

// Errors of a stroke that is not sent, as the answers name them.
inline constexpr std::string_view kErrorFocusUnreadable = "focus-unreadable";
inline constexpr std::string_view kErrorNoSafeStroke = "no-safe-stroke";
inline constexpr std::string_view kErrorFocusChanged = "focus-changed";
inline constexpr std::string_view kErrorNoPermission = "no-permission";
inline constexpr std::string_view kErrorKeysUnavailable = "keys-unavailable";

// What a copy or paste stroke is meant for.
struct KeyTarget {
  int32_t pid = 0;
  // The focused element; empty when the application exposes none (or cannot be read at all, for
  // a terminal known by its id).
  platform::AXElement focused;
  bool readable = true;   // the application answered the read of its focused element
  bool terminal = false;  // gets the terminal's strokes
};

// How a terminal known by its application id copies and pastes.
struct TerminalStrokes {
  std::string_view id;  // lower case; matched against the whole id or its last dotted part
  bool controlShift;  // Command+Shift+C / Command+Shift+V copy and paste; false: no stroke is safe
};

// The terminal named by an application id (as the workspace reports it: a window class or an
// application id), if it is one.
std::optional<TerminalStrokes> terminalOfApplicationId(std::string_view applicationId);

// The frontmost application and its focused element now, or the error that says why no stroke
// can be aimed there. With `pid`, an application other than that one in front is "focus-changed".
std::variant<KeyTarget, std::string> readKeyTarget(platform::Platform& platform,
                                                   std::optional<int32_t> pid = std::nullopt);

// Whether the target read before still is the frontmost application and its focused element.
bool keyTargetHolds(platform::Platform& platform, const KeyTarget& target);

// The copy and paste strokes for the target (makeKey / makeCmdV, with Shift for a terminal), made
// when the stroke is settled and posted when it is due; none when the desktop makes no such keys.
std::optional<KeyStroke> makeCopyStroke(platform::KeyEvents& keys, const KeyTarget& target);
std::optional<KeyStroke> makePasteStroke(platform::KeyEvents& keys, const KeyTarget& target);

}  // namespace wistrel
