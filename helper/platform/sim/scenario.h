// The desktop side of scenario files: loading a scenario's "desktop" object into a Desktop,
// applying {"desktop": {...}} change steps, and checking "expectDesktop" facts.
//
// Besides the documented format, these keys are understood (all optional):
//   desktop object:
//     "changeCount": int           same as "pasteboard": {"changeCount": n}
//     "apps"[i]."settable"         attribute -> code, as for elements
//     "elements".ID."settable".NAME: "ignored"   a set succeeds and changes nothing
//     "apps"[i]."activateAfterMs"  activation brings the app to the front this late (default 0)
//     "onCopy": {"selection": true, "afterMs": n}   copies the selection after a delay
//     "onPaste": {"insert": true|false, "afterMs": n}
//     "hitTest"[i]: {"rect": [...], "error": code}  a hit in that region fails with the code
//     attribute values: a JSON array is a list of values
//     "failEventSource": bool      creating a key-event source fails
//     "failKeyEvents": [[keyCode, "down"|"up"|"both"], ...]  creating those key events fails
//     "failMonitors": [mask, ...]  installing a monitor whose mask meets one of these fails
//     "failRangeValues": bool      creating a range value fails
//     "clipboardManager": null | {"pid": n, "takesOver": bool}  a clipboard manager runs; one
//                                  that takes over copies every change and offers it itself
//     "limits": ["clipboard"|"keys"|"selection-watch", ...]  what the desktop does not allow the
//                                  helper (see desktop.h); set at start only, as a backend finds
//                                  it: not in change steps
//     "globalInput": "all"|"keys"|"none"  which global monitors can be installed (default "all";
//                                  "keys": key monitors only, the pointer not shown), and
//     "selectionNotifications": bool, "primaryNotifications": bool  whether the desktop has the
//                                  selection-changed and the primary-selection notifications
//                                  (default false): see desktop.h; at start only
//     "contentLivesWithOwner": bool  clipboard content lives with the program that put it there
//                                  (as on X): what only the helper holds is lost when it ends,
//                                  unless a clipboard manager runs
//     "pasteboard" (also in change steps) besides {text, other}: "by": pid (the application that
//       wrote it), "readDelayMs": n (reads of its content answer this late), "whole": false
//       (its owner cannot give all of it: snapshots come back incomplete)
//   change step ({"desktop": {...}}), applied in this order:
//     "apps" (add an app, or change the keys given for one already there: its other keys,
//     attributes and settable codes stay), "elements" (add or replace), "remove": [ids],
//     "hitTest", "set" (one object or a list), "frontmost", "quit", "trusted",
//     "grantOnPrompt", "screens", "pointer", "pasteboard", "drag", the fault knobs above, and
//     "primaryChanged": true (an application takes the primary selection).
//   expectDesktop facts:
//     "selectedText": {id: string|null}  what a read of "AXSelectedText" would give
//     "dragChangeCount": int, "frontmost": pid|null, "trusted": bool, "prompts": int,
//     "monitors": [mask, ...]  the installed global monitors, in installation order.
//     "observers": {"selection": n, "primary": n}  how many notification observers are installed
//     "pasteboardOwner": pid|null  the application that owns the general pasteboard (null: the
//     helper, nobody, or a program the desktop does not know)
//   steps: {"signal": "TERM"|"HUP"|"INT"} the process is asked to end by that signal. Once the
//   helper has exited, the process is gone: what only it held on the pasteboard is lost unless a
//   clipboard manager runs.
//     "value" and "range" take null for "no such value".
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/sim/desktop.h"

namespace wistrel::sim {

// Scenario documents keep their keys in file order, so requests go out as written.
using ScenarioJson = nlohmann::ordered_json;

// Each returns why the input is invalid, or nothing when it was applied.
// `desktop` goes into a fresh Desktop; absent keys take the format's defaults (trusted, one
// 1440x900 screen, ...).
std::optional<std::string> loadDesktop(Desktop& desk, const ScenarioJson& desktop);
std::optional<std::string> changeDesktop(Desktop& desk, const ScenarioJson& change);

// How far the facts that count "since the last check" have been checked.
struct DesktopMarks {
  size_t keys = 0;
  size_t activated = 0;
  size_t manualAccessibility = 0;
};
// Why the facts do not hold, or nothing when they all do.
std::optional<std::string> checkDesktop(Desktop& desk, const ScenarioJson& facts,
                                        DesktopMarks& marks);

// An attribute value in scenario form ({"element": id}, {"range": [l, n]}, "text", 5, ...).
// {"error": code} is not a value: it is reported as invalid here.
std::optional<Value> valueFromJson(const Desktop& desk, const ScenarioJson& json,
                                   std::string& error);

// Modifier flags: a list of "shift", "control", "option", "cmd", or an integer mask.
std::optional<uint64_t> flagsFromJson(const ScenarioJson& json, std::string& error);

// A user action in the form of a scenario's "user" step ({"mouseUp": [x, y], "clicks": 2},
// {"keyUp": "a", "flags": ["cmd"]}, ...), handed to the desktop's UserInput: the pointer moves at
// once, the event reaches the monitors in tasks posted to the loop. Returns why the action is
// invalid (nothing done), or nothing when it was done.
std::optional<std::string> applyUserAction(Desktop& desk, const ScenarioJson& action);

}  // namespace wistrel::sim
