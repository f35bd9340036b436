#include "core/dispatch.h"

#include <array>
#include <cmath>

#include "actions/copy_selection.h"
#include "actions/replace_selection.h"
#include "commands/clipboard.h"
#include "commands/get_focused.h"
#include "commands/paste_fallback.h"
#include "commands/set_value.h"
#include "core/request.h"
#include "focus/focus_watch.h"
#include "selection/selection_watch.h"

namespace wistrel {

// Every feature's own state.
struct State::Features {
  ClipboardQueue clipboard;
  FocusWatch focus;
  SelectionWatch selection;
};

State::State(platform::Platform& p)
    : platform(p),
      features_(std::make_unique<Features>()),
      clipboard(features_->clipboard),
      focus(features_->focus),
      selection(features_->selection) {}

State::~State() = default;

std::optional<std::string> stringArgument(const Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int64_t> integerArgument(const Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    // [-2^63, 2^63): every whole double in it converts exactly.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

bool checkPermission(platform::Accessibility& ax) { return ax.isProcessTrusted(); }

bool requestPermission(platform::Accessibility& ax) { return ax.isProcessTrustedWithPrompt(); }

namespace {

// Every argument a command may take, with its default.
struct CommandArgs {
  std::string text;
  int64_t start = 0;
  int64_t length = 0;
  int64_t intervalMs = 120;
  int64_t ownerPid = 0;
  int64_t pid = 0;
};

// Argument readers take the request's values: a long text is moved, never copied.
using ArgReader = void (*)(Json& request, CommandArgs& args);
using Handler = void (*)(State& state, const std::string& id, const CommandArgs& args);

struct Command {
  std::string_view name;
  ArgReader readArgs;
  Handler run;  // null until the command's handler is built
};

// stringArgument, moving the value out of the request.
std::optional<std::string> takeString(Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return std::move(it->get_ref<std::string&>());
}

void noArgs(Json&, CommandArgs&) {}

void textArg(Json& r, CommandArgs& a) { a.text = takeString(r, "text").value_or(""); }

void replaceRangeArgs(Json& r, CommandArgs& a) {
  a.start = integerArgument(r, "start").value_or(0);
  a.length = integerArgument(r, "length").value_or(0);
  a.text = takeString(r, "text").value_or("");
}

void watchFocusedArgs(Json& r, CommandArgs& a) {
  int64_t interval = integerArgument(r, "intervalMs").value_or(120);
  a.intervalMs = interval < 51 ? 50 : interval;
}

void watchSelectionArgs(Json& r, CommandArgs& a) {
  a.ownerPid = integerArgument(r, "ownerPid").value_or(0);
}

void replaceSelectionArgs(Json& r, CommandArgs& a) {
  a.text = takeString(r, "text").value_or("");
  a.pid = integerArgument(r, "pid").value_or(0);
}

void runGetFocused(State& s, const std::string& id, const CommandArgs&) { cmdGetFocused(s, id); }

void runSetValue(State& s, const std::string& id, const CommandArgs& a) {
  cmdSetValue(s, id, a.text);
}

void runReplaceRange(State& s, const std::string& id, const CommandArgs& a) {
  cmdReplaceRange(s, id, a.start, a.length, a.text);
}

void runWatchFocused(State& s, const std::string& id, const CommandArgs& a) {
  cmdWatchFocused(s, id, a.intervalMs);
}

void runStopWatch(State& s, const std::string& id, const CommandArgs&) { cmdStopWatch(s, id); }

void runPasteFallback(State& s, const std::string& id, const CommandArgs& a) {
  cmdPasteFallback(s, id, a.text);
}

void runWatchSelection(State& s, const std::string& id, const CommandArgs& a) {
  cmdWatchSelection(s, id, a.ownerPid);
}

void runStopSelection(State& s, const std::string& id, const CommandArgs&) {
  cmdStopSelection(s, id);
}

void runCopySelection(State& s, const std::string& id, const CommandArgs&) {
  cmdCopySelection(s, id);
}

void runReplaceSelection(State& s, const std::string& id, const CommandArgs& a) {
  cmdReplaceSelection(s, id, a.text, a.pid);
}

// The trust, and what the desktop does not allow the helper when it withholds anything.
Json permissionAnswer(const platform::Platform& platform, bool trusted) {
  Json data{{"trusted", trusted}};
  if (!platform.limits.empty()) data["limits"] = platform.limits;
  return data;
}

void runCheckPermission(State& s, const std::string& id, const CommandArgs&) {
  respond(s, id, true, permissionAnswer(s.platform, checkPermission(s.platform.ax)));
}

void runRequestPermission(State& s, const std::string& id, const CommandArgs&) {
  respond(s, id, true, permissionAnswer(s.platform, requestPermission(s.platform.ax)));
}

// Matched in this order, by exact, case-sensitive name.
constexpr std::array kCommands = {
    Command{"check-permission", noArgs, runCheckPermission},
    Command{"request-permission", noArgs, runRequestPermission},
    Command{"get-focused", noArgs, runGetFocused},
    Command{"set-value", textArg, runSetValue},
    Command{"replace-range", replaceRangeArgs, runReplaceRange},
    Command{"paste-fallback", textArg, runPasteFallback},
    Command{"watch-focused", watchFocusedArgs, runWatchFocused},
    Command{"stop-watch", noArgs, runStopWatch},
    Command{"watch-selection", watchSelectionArgs, runWatchSelection},
    Command{"stop-selection", noArgs, runStopSelection},
    Command{"copy-selection", noArgs, runCopySelection},
    Command{"replace-selection", replaceSelectionArgs, runReplaceSelection},
};

}  // namespace

void handleLine(State& state, std::string line) {
  std::optional<Json> parsed = parseRequest(line);
  if (!parsed) {
    // The diagnostic is built in the line's own buffer, with room for its 0x0A.
    static constexpr std::string_view kPrefix = "wistrel: invalid json: ";
    line.reserve(kPrefix.size() + line.size() + 1);
    line.insert(0, kPrefix);
    stderrLine(state.platform.streams, std::move(line));
    return;
  }
  std::string().swap(line);  // every kept value is in the request now
  Json& request = *parsed;
  std::string id = takeString(request, "id").value_or("?");
  std::string cmd = takeString(request, "cmd").value_or("");
  for (const Command& command : kCommands) {
    if (command.name != cmd || command.run == nullptr) continue;
    CommandArgs args;
    command.readArgs(request, args);
    command.run(state, id, args);
    return;
  }
  respond(state, id, false, std::nullopt, "unknown-cmd:" + cmd);
}

}  // namespace wistrel
