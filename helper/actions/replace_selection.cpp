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
  NotTried,          // the accessibility path does not apply: paste
  Written,           // the text is in
  Failed,            // the application refused the text, or took it and changed nothing: paste
  SelectionChanged,  // the reported selection is no longer there: nothing written, no paste
  WrongText          // the text changed, but not into what was asked: no paste over it
};

// The accessibility path. Before anything is written, the reported selection must still be
// there: the element's text at the reported range is the reported text (read from its value), or
// failing that reading, the element's own selection is the reported text at the reported range.
// A selection the user has typed around, shortened or moved is never written over. A selection
// that is still the element's own is written over as it stands, not selected again: some
// applications report offsets that select other text than they said was selected.
//
// An editable text that the application lets no accessibility client write (a web page's field)
// is pasted into, over the user's selection as it stands: only while it is still the reported
// one; otherwise nothing is pasted.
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
  if (attrSettable(ax, element, "AXSelectedText") == false) {
    return selectedNow() ? Outcome::NotTried : Outcome::SelectionChanged;
  }
  std::optional<std::string> value;
  if (selection.range) {
    value = attrString(ax, element, "AXValue");
    std::optional<std::string_view> atRange;
    if (value) atRange = textInRange(*value, *selection.range);
    bool verified = atRange == selection.text;
    bool live = selectedNow();
    // The text there changed: the user's selection is left alone unless it is the reported one.
    if (value && !verified && !live) return Outcome::SelectionChanged;
    if (!live) {
      // Selects the reported range again, and reads the selection back: an application may
      // answer success and select nothing. Where that fails, the current selection must be it.
      bool reselected = false;
      if (auto range = ax.createRangeValue(selection.range->location, selection.range->length)) {
        reselected =
            ax.setAttributeValue(element, "AXSelectedTextRange", *range) == kAXErrorSuccess &&
            selectedTextRange(ax, element) == selection.range;
      }
      if (!(verified && reselected) && !selectedNow()) return Outcome::SelectionChanged;
    }
  } else if (!selectedNow()) {
    return Outcome::SelectionChanged;
  }
  const bool written =
      ax.setAttributeValue(element, "AXSelectedText", Value{text}) == kAXErrorSuccess;
  // The text is read back whatever the answer: an application may answer success and put the
  // text elsewhere (at the caret, its selection dropped), or answer failure after changing it.
  std::optional<std::string> expected;
  if (value) expected = withRangeReplaced(*value, *selection.range, text);
  if (!expected) {
    if (!written) return Outcome::Failed;
    return writeIgnored(ax, element, value, true) ? Outcome::Failed : Outcome::Written;
  }
  std::optional<std::string> after = attrString(ax, element, "AXValue");
  if (after == expected) return Outcome::Written;
  // Unreadable afterwards: the application's answer is all there is to go by.
  if (!after) return written ? Outcome::Written : Outcome::Failed;
  // Unchanged: nothing happened, the paste may do it.
  if (after == value) return Outcome::Failed;
  return Outcome::WrongText;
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
    case Outcome::WrongText:
      respond(state, id, false, std::nullopt,
              "set-selected-failed:" + std::to_string(platform::kAXErrorFailure));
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
