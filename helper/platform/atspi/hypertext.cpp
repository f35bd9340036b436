// Hypertext read flat: the text of an object with each embedded object's placeholder replaced by
// that object's text, its selection and the rectangles of its runs.
#include <string_view>

#include "platform/atspi/accessibility_parts.h"
#include "platform/atspi/text_units.h"

namespace wistrel::atspi {

namespace {

// Bounds of a flat read: objects read, depth of embedding, and its time (seconds): objects around
// the selection are read for the first kFlatSeconds, objects in it until kFlatSelectionSeconds.
// Objects past them keep their placeholders.
constexpr int kFlatObjects = 500;
constexpr int kFlatDepth = 64;
constexpr double kFlatSeconds = 0.1;
constexpr double kFlatSelectionSeconds = 0.4;

// The placeholder of an embedded object in a hypertext, in UTF-8.
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";

}  // namespace

std::shared_ptr<const FlatText> Accessibility::flatFor(Calls& calls, AtspiAccessible* accessible,
                                                       const TextRead& read) {
  // Read flat: a hypertext counted in characters (the toolkits that count UTF-16 units are read as
  // they stand) that takes no writes.
  if (read.text.find(kObjectReplacement) == std::string::npos ||
      read.units.offsets != ToolkitUnits::Offsets::Characters) {
    return nullptr;
  }
  if (Unref<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(accessible));
      !hypertext) {
    return nullptr;
  }
  bool writable = false;
  if (textWritable(calls, accessible, writable) != kAXErrorSuccess || writable) return nullptr;
  std::shared_ptr<const FlatText> flat;
  if (flatText(calls, accessible, flat) != kAXErrorSuccess) return nullptr;
  return flat;
}

AXError Accessibility::flatText(Calls& calls, AtspiAccessible* accessible,
                                std::shared_ptr<const FlatText>& out) {
  if (const auto& known = memoOf(accessible).flat) {
    out = *known;
    return out ? kAXErrorSuccess : kAXErrorNoValue;
  }
  // A flat read may take longer than the memo keeps answers: it is kept for the whole wake-up,
  // so that the reads of one command (text, selection, rectangle) share it.
  if (lastFlat_.accessible == accessible && lastFlat_.wakeup == bus_.wakeups() && lastFlat_.text) {
    out = lastFlat_.text;
    return kAXErrorSuccess;
  }
  auto flat = std::make_shared<FlatText>();
  int budget = kFlatObjects;
  std::optional<std::pair<int64_t, int64_t>> selection;
  if (!flattenInto(calls, accessible, *flat, 0, budget, bus_.now(), false, selection)) {
    out = nullptr;
    return calls.refused() ? kAXErrorCannotComplete : kAXErrorFailure;
  }
  if (selection && selection->second > selection->first) flat->selection = selection;
  out = flat;
  memoOf(accessible).flat = out;
  forgetFlat();
  lastFlat_ = {ref(accessible), bus_.wakeups(), out};
  return kAXErrorSuccess;
}

bool Accessibility::flattenInto(Calls& calls, AtspiAccessible* accessible, FlatText& out, int depth,
                                int& budget, double started, bool wholly,
                                std::optional<std::pair<int64_t, int64_t>>& selection) {
  selection.reset();
  --budget;
  const TextRead* read = nullptr;
  if (text(calls, accessible, true, read) != kAXErrorSuccess) return false;
  // Copied: the reads of embedded objects below may renew the memo that holds `read`.
  const std::string own = read->text;
  const bool selected = read->end > read->start;
  const int64_t selStart = read->start;
  const int64_t selEnd = read->end;

  Unref<AtspiHypertext> hypertext(own.find(kObjectReplacement) != std::string::npos &&
                                          depth < kFlatDepth
                                      ? atspi_accessible_get_hypertext_iface(accessible)
                                      : nullptr);
  std::shared_ptr<AtspiAccessible> self(ref(accessible),
                                        [](AtspiAccessible* a) { g_object_unref(a); });
  // A text made only of embedded objects (a document of paragraphs and fields) reads with a line
  // break between them; objects within a run of text (a link in a paragraph) read inline.
  bool blocks = false;
  gint links = 0;
  if (hypertext) {
    links = atspi_hypertext_get_n_links(hypertext.object, calls.error());
    if (!calls.ok()) return false;
    size_t placeholders = 0;
    for (size_t at = own.find(kObjectReplacement); at != std::string::npos;
         at = own.find(kObjectReplacement, at + kObjectReplacement.size())) {
      ++placeholders;
    }
    blocks = placeholders > 1 && placeholders * kObjectReplacement.size() == own.size();
  }
  gint nextLink = 0;      // the placeholders are the links, in their order in the text
  int64_t runStart = -1;  // the flat offset where the current run of own characters began
  int64_t runLeaf = 0;
  auto endRun = [&] {
    if (runStart >= 0 && out.chars > runStart) {
      out.pieces.push_back({self, runLeaf, runStart, out.chars - runStart});
    }
    runStart = -1;
  };
  std::optional<int64_t> start;
  std::optional<int64_t> end;
  int64_t index = 0;  // characters of `own`
  for (size_t at = 0; at < own.size(); ++index) {
    size_t length = byteOfChar(std::string_view(own).substr(at), 1);
    if (length == 0) break;
    std::string_view character = std::string_view(own).substr(at, length);
    at += length;
    const bool inSelection = selected && index >= selStart && index < selEnd;
    AtspiAccessible* embedded = nullptr;
    // By order, not by offset: some applications count link offsets wrongly after an emoji.
    const gint link = character == kObjectReplacement ? nextLink++ : -1;
    // An object past the bounds keeps its placeholder, unread.
    const bool selectedHere = wholly || inSelection;
    if (hypertext && link >= 0 && budget > 0 &&
        bus_.now() - started < (selectedHere ? kFlatSelectionSeconds : kFlatSeconds)) {
      if (link < links) {
        Unref<AtspiHyperlink> hyperlink(
            atspi_hypertext_get_link(hypertext.object, link, calls.error()));
        if (!calls.ok()) return false;
        if (hyperlink) {
          embedded = atspi_hyperlink_get_object(hyperlink.object, 0, calls.error());
          if (!calls.ok()) return false;
        }
      }
    }
    if (embedded != nullptr) {
      Unref<AtspiAccessible> child(embedded);
      endRun();
      if (blocks && index > 0) {
        out.text += '\n';
        out.chars += 1;
      }
      const int64_t before = out.chars;
      std::optional<std::pair<int64_t, int64_t>> inner;
      if (!flattenInto(calls, child.object, out, depth + 1, budget, started, selectedHere, inner)) {
        if (calls.refused()) return false;
        // An object that cannot be read keeps its placeholder.
        out.text += character;
        out.chars += 1;
        inner.reset();
      }
      if (inSelection) {
        // The selection starts or ends inside the object where the object has one of its own;
        // an object that has none lies wholly inside it.
        if (index == selStart) start = inner ? inner->first : before;
        if (index + 1 == selEnd) end = inner ? inner->second : out.chars;
      }
      continue;
    }
    if (runStart < 0) {
      runStart = out.chars;
      runLeaf = index;
    }
    if (inSelection && index == selStart) start = out.chars;
    out.text += character;
    out.chars += 1;
    if (inSelection && index + 1 == selEnd) end = out.chars;
  }
  endRun();
  if (start && end && *end > *start) selection = std::pair<int64_t, int64_t>{*start, *end};
  return true;
}

// ---- applications -----------------------------------------------------------------------------

// The rectangle of a range of a flat text (UTF-16 units), from the objects that hold its runs:
// the union of the rectangles of each run's part of the range.
AXError flatBounds(Calls& calls, const FlatText& flat, const platform::Range& range, int scale,
                   Value& out) {
  int64_t start = charsFromUtf16(flat.text, range.location);
  int64_t end = charsFromUtf16(flat.text, range.location + range.length, true);
  std::optional<platform::Rect> bounds;
  for (const FlatText::Piece& piece : flat.pieces) {
    int64_t from = std::max(start, piece.flatStart);
    int64_t to = std::min(end, piece.flatStart + piece.length);
    if (from >= to) continue;
    Unref<AtspiText> iface(atspi_accessible_get_text_iface(piece.leaf.get()));
    if (!iface) continue;
    AtspiRect* rect = atspi_text_get_range_extents(
        iface.object, static_cast<gint>(piece.leafStart + from - piece.flatStart),
        static_cast<gint>(piece.leafStart + to - piece.flatStart), ATSPI_COORD_TYPE_SCREEN,
        calls.error());
    if (!calls.ok()) {
      if (calls.failure() == kAXErrorCannotComplete) return kAXErrorCannotComplete;
      continue;
    }
    if (rect == nullptr) continue;
    platform::Rect part = rectOf(*rect);
    g_free(rect);
    if (part.size.width <= 0 || part.size.height <= 0) continue;
    if (!bounds) {
      bounds = part;
      continue;
    }
    double left = std::min(bounds->origin.x, part.origin.x);
    double top = std::min(bounds->origin.y, part.origin.y);
    double right = std::max(bounds->origin.x + bounds->size.width, part.origin.x + part.size.width);
    double bottom =
        std::max(bounds->origin.y + bounds->size.height, part.origin.y + part.size.height);
    bounds = platform::Rect{{left, top}, {right - left, bottom - top}};
  }
  if (!bounds) return kAXErrorNoValue;
  out = typed(AXValue{scaled(*bounds, scale)});
  return kAXErrorSuccess;
}

}  // namespace wistrel::atspi
