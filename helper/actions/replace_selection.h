// "replace-selection": new text for the selection reported last.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace wistrel {

// When lastSelection belongs to `pid` and lies in a terminal, answers "not-editable": a terminal's
// selection is output, and nothing is written or pasted. When it belongs to `pid` and is
// editable, checks that it is still there (the text at its range, or the element's selection, is
// the reported text), or answers "selection-changed" with nothing written; then, unless it is
// still the element's selection, selects its range again, and sets its selected text through
// accessibility: {"method":"ax-replace-selected"}, and lastSelection is forgotten. An editable
// element whose selected text cannot be set is pasted into, only while its selection is still
// the reported one ("selection-changed" otherwise). Otherwise, or when that set fails or leaves
// the text unchanged,
// activates the application `pid` and hands the text to the paste fallback 150 ms later, aimed at
// that application's focus then; the answer comes once the paste was sent or dropped (its
// borrowing of the clipboard may first wait for its turn), "focus-changed" when another
// application or element has the focus by then; "app-not-running" when no application has that
// pid (nor can have: ids past 32 bits).
void cmdReplaceSelection(State& state, const std::string& id, const std::string& text, int64_t pid);

}  // namespace wistrel
