// What one object answered, kept for the loop's current wake-up (its role, states, text with
// selection, extents), and the text kept past it while no announcement says it changed.
#include "platform/atspi/accessibility_parts.h"
#include "platform/atspi/roles.h"
#include "platform/atspi/text_units.h"

namespace wistrel::atspi {

void Accessibility::forget() {
  for (auto& [accessible, memo] : memo_) g_object_unref(accessible);
  memo_.clear();
}

void Accessibility::forgetFlat() {
  if (lastFlat_.accessible != nullptr) g_object_unref(lastFlat_.accessible);
  lastFlat_ = {};
}

ObjectMemo& Accessibility::memoOf(AtspiAccessible* accessible) {
  if (bus_.wakeups() != memoWakeup_ || bus_.now() - memoStarted_ > kMemoSeconds) {
    forget();
    memoWakeup_ = bus_.wakeups();
    memoStarted_ = bus_.now();
  }
  auto it = memo_.find(accessible);
  if (it == memo_.end()) {
    it = memo_.emplace(ref(accessible), std::make_unique<ObjectMemo>()).first;
  }
  return *it->second;
}

AXError Accessibility::role(Calls& calls, AtspiAccessible* accessible, AtspiRole& out) {
  if (auto known = memoOf(accessible).role) {
    out = *known;
    return kAXErrorSuccess;
  }
  if (calls.refused()) return kAXErrorCannotComplete;
  AtspiRole role = atspi_accessible_get_role(accessible, calls.error());
  if (!calls.ok()) return calls.failure();
  memoOf(accessible).role = role;
  out = role;
  return kAXErrorSuccess;
}

AXError Accessibility::states(Calls& calls, AtspiAccessible* accessible, uint64_t& out) {
  if (auto known = memoOf(accessible).states) {
    out = *known;
    return kAXErrorSuccess;
  }
  if (calls.refused()) return kAXErrorCannotComplete;
  calls.begin();
  Unref<AtspiStateSet> set(atspi_accessible_get_state_set(accessible));
  if (!calls.ok(static_cast<bool>(set))) return calls.failure();
  uint64_t bits = 0;
  GArray* types = atspi_state_set_get_states(set.object);
  for (guint i = 0; types != nullptr && i < types->len; ++i) {
    auto type = static_cast<unsigned>(g_array_index(types, AtspiStateType, i));
    if (type < 64) bits |= uint64_t{1} << type;
  }
  if (types != nullptr) g_array_free(types, TRUE);
  memoOf(accessible).states = bits;
  out = bits;
  return kAXErrorSuccess;
}

bool Accessibility::hasState(Calls& calls, AtspiAccessible* accessible, AtspiStateType state) {
  uint64_t bits = 0;
  return states(calls, accessible, bits) == kAXErrorSuccess &&
         (bits & (uint64_t{1} << static_cast<unsigned>(state))) != 0;
}

AXError Accessibility::text(Calls& calls, AtspiAccessible* accessible, bool withSelection,
                            const TextRead*& out) {
  bool textKept = false;
  {
    ObjectMemo& memo = memoOf(accessible);
    if (memo.text && (memo.withSelection || !withSelection)) {
      out = &*memo.text;
      return kAXErrorSuccess;
    }
    bool textOnly = false;
    if (const KeptText* kept = keptText(accessible, withSelection, textOnly)) {
      if (!textOnly) {
        memo.text = kept->read;
        // Its selection only while no announcement said the selection moved since.
        bool selectionMoved = false;
        memo.withSelection =
            keptText(accessible, true, selectionMoved) != nullptr && !selectionMoved;
        out = &*memo.text;
        return kAXErrorSuccess;
      }
      // The caret or the selection moved (or their moves are not announced): the selection is
      // read, the text taken from what was kept below.
      if (!memo.text) memo.text = kept->read;
      textKept = true;
    }
  }
  if (calls.refused()) return kAXErrorCannotComplete;
  AXError failure = kAXErrorSuccess;
  Unref<AtspiText> iface(interfaceOf(calls, accessible, atspi_accessible_get_text_iface, failure));
  if (!iface) return failure;
  TextRead read;
  read.units = unitsOf(calls, accessible);
  // The announcements counted before the first read: one that comes during the reads (a call
  // on the bus reads what the bus sent meanwhile) makes what is read now stale.
  std::optional<ObjectEvents::Counts> before;
  auto since = events_.listeningSince();
  TextAnnouncements announces = toolkitOf(calls, accessible).announces;
  if (since && bus_.now() - *since >= kAnnouncementsSettleSeconds && announces.text) {
    events_.watch(accessible);
    before = events_.counts(accessible);
  }
  struct UnwatchUnlessKept {
    Accessibility& ax;
    AtspiAccessible* accessible;
    bool watching;
    ~UnwatchUnlessKept() {
      if (watching && (!ax.kept_ || ax.kept_->accessible != accessible)) {
        ax.events_.unwatch(accessible);
      }
    }
  } unwatch{*this, accessible, before.has_value()};
  if (const auto& known = memoOf(accessible).text) {
    read.text = known->text;
  } else {
    GString_ contents;
    contents.data = atspi_text_get_text(iface.object, 0, -1, calls.error());
    if (!calls.ok()) return calls.failure();
    read.text = contents.str();
  }
  bool selected = false;
  if (withSelection) {
    gint selections = atspi_text_get_n_selections(iface.object, calls.error());
    if (!calls.ok()) return calls.failure();
    if (selections > 0) {
      AtspiRange* range = atspi_text_get_selection(iface.object, 0, calls.error());
      if (!calls.ok()) return calls.failure();
      if (range != nullptr) {
        read.start = std::min(range->start_offset, range->end_offset);
        read.end = std::max(range->start_offset, range->end_offset);
        g_free(range);
        selected = read.end > read.start;
      }
    }
    if (!selected) {
      gint caret = atspi_text_get_caret_offset(iface.object, calls.error());
      if (!calls.ok()) return calls.failure();
      read.start = read.end = std::max(0, caret);
    }
  }
  if (before) keepText(accessible, read, withSelection, textKept, *before, announces.selection);
  ObjectMemo& memo = memoOf(accessible);
  memo.text = std::move(read);
  memo.withSelection = withSelection;
  out = &*memo.text;
  return kAXErrorSuccess;
}

const Accessibility::KeptText* Accessibility::keptText(AtspiAccessible* accessible,
                                                       bool withSelection, bool& textOnly) {
  textOnly = false;
  if (!kept_ || kept_->accessible != accessible) return nullptr;
  auto counts = events_.counts(accessible);
  if (!counts || counts->text != kept_->counts.text ||
      bus_.now() - kept_->readAt > kKeptTextSeconds) {
    dropKeptText();
    return nullptr;
  }
  textOnly = withSelection && (!kept_->withSelection || !kept_->selectionAnnounced ||
                               counts->selection != kept_->counts.selection);
  return &*kept_;
}

void Accessibility::keepText(AtspiAccessible* accessible, const TextRead& read, bool withSelection,
                             bool textKept, ObjectEvents::Counts before, bool selectionAnnounced) {
  if (textKept && kept_ && kept_->accessible == accessible) {
    // The text is still the one read at kept_->readAt: only the selection is new.
    kept_->read.start = read.start;
    kept_->read.end = read.end;
    kept_->withSelection = withSelection;
    kept_->counts.selection = before.selection;
    return;
  }
  if (!kept_ || kept_->accessible != accessible) {
    dropKeptText();
    events_.watch(accessible);
    kept_.emplace();
    kept_->accessible = static_cast<AtspiAccessible*>(g_object_ref(accessible));
  }
  kept_->read = read;
  kept_->withSelection = withSelection;
  kept_->selectionAnnounced = selectionAnnounced;
  kept_->counts = before;
  kept_->readAt = bus_.now();
}

void Accessibility::dropKeptText() {
  if (!kept_) return;
  events_.unwatch(kept_->accessible);
  g_object_unref(kept_->accessible);
  kept_.reset();
}

AXError Accessibility::extents(Calls& calls, AtspiAccessible* accessible, platform::Rect& out) {
  if (auto known = memoOf(accessible).extents) {
    out = *known;
    return kAXErrorSuccess;
  }
  if (calls.refused()) return kAXErrorCannotComplete;
  AXError failure = kAXErrorSuccess;
  Unref<AtspiComponent> component(
      interfaceOf(calls, accessible, atspi_accessible_get_component_iface, failure));
  if (!component) return failure;
  // A toolkit without screen coordinates is asked for what it has (and answers the same).
  AtspiRect* rect = atspi_component_get_extents(component.object, coordinatesOf(calls, accessible),
                                                calls.error());
  if (!calls.ok()) return calls.failure();
  if (rect == nullptr) return kAXErrorNoValue;
  out = rectOf(*rect);
  g_free(rect);
  memoOf(accessible).extents = out;
  return kAXErrorSuccess;
}

AXError Accessibility::textWritable(Calls& calls, AtspiAccessible* accessible, bool& writable) {
  writable = false;
  AtspiRole ownRole = ATSPI_ROLE_INVALID;
  if (AXError result = role(calls, accessible, ownRole); result != kAXErrorSuccess) return result;
  if (ownRole == ATSPI_ROLE_TERMINAL) return kAXErrorSuccess;
  uint64_t bits = 0;
  if (AXError result = states(calls, accessible, bits); result != kAXErrorSuccess) return result;
  if ((bits & (uint64_t{1} << ATSPI_STATE_EDITABLE)) == 0) return kAXErrorSuccess;
  AXError failure = kAXErrorSuccess;
  Unref<AtspiEditableText> editable(
      interfaceOf(calls, accessible, atspi_accessible_get_editable_text_iface, failure));
  if (!editable) return failure == kAXErrorCannotComplete ? failure : kAXErrorSuccess;
  writable = true;
  return kAXErrorSuccess;
}

}  // namespace wistrel::atspi
