#include "actions/replace_selection.h"

#include <limits>

#include "access/element_access.h"
#include "access/text_write.h"
#include "commands/paste_fallback.h"
#include "core/output.h"
#include "selection/selection_watch.h"

namespace wistrel {

using platform::kAXErrorSuccess;
using platform::Value;

namespace {

constexpr double kActivationDelay = 0.15;  // seconds from activating the application to the paste

enum class Outcome {
  NotTried,         // the accessibility path does not apply: paste
  Written,          // the text is in
  Failed,           // the application refused the text, or took it and changed nothing: paste
  SelectionChanged  // the reported selection is no longer there: nothing written, no paste
};

// The accessibility path. Before anything is written, the reported selection must still be
// there: the element's text at the reported range is the reported text (read from its value), or
// failing that reading, the element's own selection is the reported text at the reported range.
// A selection the user has typed around, shortened or moved is never written over.
Outcome replaceByAccessibility(platform::Accessibility& ax,
                               const std::optional<SelectionHit>& reported, const std::string& text,
                               int64_t pid) {
  if (!reported) return Outcome::NotTried;
  const SelectionHit& selection = *reported;
  if (static_cast<int64_t>(selection.pid) != pid || !selection.editable) return Outcome::NotTried;
  const platform::AXElement& element = selection.element;
  auto selectedNow = [&] {
    return attrString(ax, element, "AXSelectedText") == selection.text &&
           (!selection.range || selectedTextRange(ax, element) == selection.range);
  };
  std::optional<std::string> value;
  if (selection.range) {
    value = attrString(ax, element, "AXValue");
    std::optional<std::string_view> atRange;
    if (value) atRange = textInRange(*value, *selection.range);
    bool verified = atRange == selection.text;
    // The text there changed: the user's selection is left alone unless it is the reported one.
    if (value && !verified && !selectedNow()) return Outcome::SelectionChanged;
    // Selects the reported range again; where that fails, the current selection must be it.
    bool reselected = false;
    if (auto range = ax.createRangeValue(selection.range->location, selection.range->length)) {
      reselected = ax.setAttributeValue(element, "AXSelectedTextRange", *range) == kAXErrorSuccess;
    }
    if (!(verified && reselected) && !selectedNow()) return Outcome::SelectionChanged;
  } else if (!selectedNow()) {
    return Outcome::SelectionChanged;
  }
  if (ax.setAttributeValue(element, "AXSelectedText", Value{text}) != kAXErrorSuccess) {
    return Outcome::Failed;
  }
  bool asksChange = true;
  if (value) {
    if (auto expected = withRangeReplaced(*value, *selection.range, text)) {
      asksChange = *expected != *value;
    }
  }
  return writeIgnored(ax, element, value, asksChange) ? Outcome::Failed : Outcome::Written;
}

}  // namespace

void cmdReplaceSelection(State& state, const std::string& id, const std::string& text,
                         int64_t pid) {
  // A terminal's selection is its program's output: neither written nor pasted over, since a
  // paste there is typed into the program.
  std::optional<SelectionHit>& last = state.selection.lastSelection;
  if (last && static_cast<int64_t>(last->pid) == pid && last->subrole == kTerminalSubrole) {
    respond(state, id, false, std::nullopt, "not-editable");
    return;
  }
  switch (replaceByAccessibility(state.platform.ax, last, text, pid)) {
    case Outcome::Written:
      last.reset();
      respond(state, id, true, Json{{"method", "ax-replace-selected"}});
      return;
    case Outcome::SelectionChanged:
      respond(state, id, false, std::nullopt, "selection-changed");
      return;
    case Outcome::NotTried:
    case Outcome::Failed:
      break;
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
