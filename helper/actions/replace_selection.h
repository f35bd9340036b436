// "replace-selection": new text for the selection reported last.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace wistrel {

// When lastSelection belongs to `pid` and is editable, selects its range again and sets its
// selected text through accessibility: {"method":"ax-replace-selected"}, and lastSelection is
// forgotten. Otherwise, or when that set fails, activates the application `pid` and hands the
// text to the paste fallback 150 ms later, aimed at that application's focus then; the answer
// comes once the paste was sent or dropped (its borrowing of the clipboard may first wait for
// its turn), "focus-changed" when another application or element has the focus by then;
// "app-not-running" when no application has that pid (nor can have: ids past 32 bits).
void cmdReplaceSelection(State& state, const std::string& id, const std::string& text, int64_t pid);

}  // namespace wistrel
