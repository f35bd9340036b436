#include "actions/replace_selection.h"

#include <limits>

#include "commands/paste_fallback.h"
#include "core/output.h"

namespace wistrel {

using platform::kAXErrorSuccess;
using platform::Value;

namespace {

constexpr double kActivationDelay = 0.15;  // seconds from activating the application to the paste

bool replaceByAccessibility(State& state, const std::string& text, int64_t pid) {
  if (!state.lastSelection) return false;
  const SelectionHit& selection = *state.lastSelection;
  if (static_cast<int64_t>(selection.pid) != pid || !selection.editable) return false;
  auto& ax = state.platform.ax;
  if (selection.range) {
    // Selects the reported range again; the outcome does not matter.
    if (auto range = ax.createRangeValue(selection.range->location, selection.range->length)) {
      ax.setAttributeValue(selection.element, "AXSelectedTextRange", *range);
    }
  }
  return ax.setAttributeValue(selection.element, "AXSelectedText", Value{text}) == kAXErrorSuccess;
}

}  // namespace

void cmdReplaceSelection(State& state, const std::string& id, const std::string& text,
                         int64_t pid) {
  if (replaceByAccessibility(state, text, pid)) {
    state.lastSelection.reset();
    respond(state, id, true, Json{{"method", "ax-replace-selected"}});
    return;
  }
  std::optional<platform::RunningApp> app;
  if (pid >= std::numeric_limits<int32_t>::min() && pid <= std::numeric_limits<int32_t>::max()) {
    app = state.platform.workspace.runningApplication(static_cast<int32_t>(pid));
  }
  if (!app) {
    respond(state, id, false, std::nullopt, "app-not-running");
    return;
  }
  state.platform.workspace.activate(app->pid);
  state.platform.loop.postAfter(kActivationDelay, [&state, id, text, pid = app->pid] {
    pasteAnsweringAfter(state, id, text, pid);
  });
}

}  // namespace wistrel
