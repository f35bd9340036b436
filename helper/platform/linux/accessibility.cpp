#include "platform/linux/accessibility.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/linux/element.h"
#include "platform/linux/key_binding.h"
#include "platform/linux/roles.h"
#include "platform/linux/text_units.h"
#include "platform/linux/windows.h"

namespace wistrel::linuxdesk {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;
using platform::kAXErrorAPIDisabled;
using platform::kAXErrorAttributeUnsupported;
using platform::kAXErrorCannotComplete;
using platform::kAXErrorFailure;
using platform::kAXErrorIllegalArgument;
using platform::kAXErrorInvalidUIElement;
using platform::kAXErrorNoValue;
using platform::kAXErrorParameterizedAttributeUnsupported;
using platform::kAXErrorSuccess;
using platform::Value;

// Calls into the one application that owns an object. A call that took the whole reply timeout
// puts the application on hold, and calls to an application on hold are refused at once.
class Calls {
 public:
  Calls(Connection& connection, AtspiAccessible* accessible)
      : connection_(connection), bus_(busNameOf(accessible)), link_(linkOf(accessible)) {}
  ~Calls() { clear(); }
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

  bool refused() { return !bus_.empty() && connection_.unresponsive(bus_); }
  // Hand this to one call.
  GError** error() {
    begin();
    return &error_;
  }
  // Before a call that tells its failure only by its result.
  void begin() {
    clear();
    started_ = connection_.now();
  }
  // After a call given error(): true when it succeeded; else failure() says how it failed.
  bool ok() {
    if (error_ == nullptr) return true;
    if (!timedOut()) failure_ = gone(error_->message) ? kAXErrorInvalidUIElement : kAXErrorFailure;
    clear();
    return false;
  }
  // After a call made after begin(): `succeeded` as its result says.
  bool ok(bool succeeded) {
    if (succeeded) return true;
    if (!timedOut()) failure_ = kAXErrorFailure;
    return false;
  }
  AXError failure() const { return failure_; }

 private:
  // A call that failed after the whole reply timeout: the application is not answering.
  bool timedOut() {
    if (connection_.now() - started_ < kReplyTimeoutMs / 1000.0 * 0.9) return false;
    if (!bus_.empty()) connection_.noteTimeout(bus_, link_);
    failure_ = kAXErrorCannotComplete;
    return true;
  }
  // Whether an error message says that the object or its application is gone.
  static bool gone(const char* message) {
    if (message == nullptr) return false;
    std::string text(message);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* sign :
         {"unknownobject", "unknown object", "serviceunknown", "not provided by any",
          "disconnected", "connection is closed", "does not exist"}) {
      if (text.find(sign) != std::string::npos) return true;
    }
    return false;
  }
  void clear() {
    if (error_ != nullptr) g_error_free(error_);
    error_ = nullptr;
  }
  // The connection the library reaches the application by (its own, or the bus).
  static DBusConnection* linkOf(AtspiAccessible* accessible) {
    if (accessible == nullptr) return nullptr;
    AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
    return app != nullptr ? app->bus : nullptr;
  }
  Connection& connection_;
  std::string bus_;
  DBusConnection* link_;
  GError* error_ = nullptr;
  double started_ = 0;
  AXError failure_ = kAXErrorFailure;
};

// An object's text read flat (see Accessibility::flatText), in characters.
struct FlatText {
  // A run of the flat text that one object holds: its characters from leafStart on.
  struct Piece {
    std::shared_ptr<AtspiAccessible> leaf;
    int64_t leafStart = 0;
    int64_t flatStart = 0;
    int64_t length = 0;
  };
  std::string text;
  int64_t chars = 0;  // characters in text
  // The selection in characters of text; none when nothing is selected.
  std::optional<std::pair<int64_t, int64_t>> selection;
  std::vector<Piece> pieces;
};

// What one object answered since the memo was last forgotten.
struct ObjectMemo {
  std::optional<AtspiRole> role;
  std::optional<uint64_t> states;  // bit n: state n
  std::optional<Accessibility::TextRead> text;
  bool withSelection = false;  // text's start and end were read
  std::optional<platform::Rect> extents;
  std::optional<std::shared_ptr<const FlatText>> flat;  // null: read as it stands
};

namespace {

// Objects that say they are focused, looked at in one search: a window, the containers and the
// field in it.
constexpr gint kFocusMatches = 16;

// Bounds of the walk for the focused object: objects visited, depth, children read per object.
constexpr int kFocusWalkObjects = 2000;
constexpr int kFocusWalkDepth = 64;
constexpr gint kFocusWalkChildren = 256;

// Bounds of a flat read: objects read, depth of embedding, and its time (seconds): objects around
// the selection are read for the first kFlatSeconds, objects in it until kFlatSelectionSeconds.
// Objects past them keep their placeholders.
constexpr int kFlatObjects = 500;
constexpr int kFlatDepth = 64;
constexpr double kFlatSeconds = 0.1;
constexpr double kFlatSelectionSeconds = 0.4;

// The placeholder of an embedded object in a hypertext, in UTF-8.
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";

// A GLib string, freed on scope exit.
struct GString_ {
  gchar* data = nullptr;
  ~GString_() { g_free(data); }
  std::string str() const { return data != nullptr ? std::string(data) : std::string(); }
};

template <class T>
struct Unref {
  T* object = nullptr;
  explicit Unref(T* o) : object(o) {}
  ~Unref() {
    if (object != nullptr) g_object_unref(object);
  }
  Unref(const Unref&) = delete;
  Unref& operator=(const Unref&) = delete;
  explicit operator bool() const { return object != nullptr; }
};

AtspiAccessible* ref(AtspiAccessible* accessible) {
  return static_cast<AtspiAccessible*>(g_object_ref(accessible));
}

Value typed(platform::AXValue value) { return Value{value}; }

Value elementValue(Element::Kind kind, int32_t pid, AtspiAccessible* adopted) {
  Value value;
  value.v.emplace<AXElement>(makeElement(kind, pid, adopted));
  return value;
}

platform::Rect rectOf(const AtspiRect& r) {
  return {{static_cast<double>(r.x), static_cast<double>(r.y)},
          {static_cast<double>(r.width), static_cast<double>(r.height)}};
}

platform::Rect scaled(platform::Rect r, int scale) {
  const double s = scale;
  return {{r.origin.x * s, r.origin.y * s}, {r.size.width * s, r.size.height * s}};
}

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

// The scale that makes `logical` (a window's rectangle as its application reports it) the
// rectangle `screen` (as the X server has it), each edge within the rounding of one logical
// pixel; none when no small scale does.
std::optional<int> scaleBetween(const platform::Rect& logical, const platform::Rect& screen) {
  constexpr int kLargestScale = 4;
  if (logical.size.width <= 0 || logical.size.height <= 0) return std::nullopt;
  for (int s = 1; s <= kLargestScale; ++s) {
    auto near = [s](double l, double x) { return std::abs(l * s - x) <= s; };
    if (near(logical.origin.x, screen.origin.x) && near(logical.origin.y, screen.origin.y) &&
        near(logical.size.width, screen.size.width) &&
        near(logical.size.height, screen.size.height)) {
      return s;
    }
  }
  return std::nullopt;
}

// An interface of an object, or null. Asking may take a call (the first time for an object); a
// call that timed out puts the application on hold.
template <class T>
T* interfaceOf(Calls& calls, AtspiAccessible* accessible, T* (*get)(AtspiAccessible*),
               AXError& failure) {
  calls.begin();
  T* iface = get(accessible);
  if (iface == nullptr) {
    calls.ok(false);
    failure = calls.failure() == kAXErrorCannotComplete ? kAXErrorCannotComplete
                                                        : kAXErrorAttributeUnsupported;
  }
  return iface;
}

// The first objects below `root` (itself excluded) in the given state or of the given role, at
// most `most`, in tree order (new references), found by the application in one call.
AXError findMatches(Calls& calls, AtspiAccessible* root, std::optional<AtspiStateType> state,
                    std::optional<AtspiRole> role, gint most,
                    std::vector<AtspiAccessible*>& found) {
  found.clear();
  AXError failure = kAXErrorSuccess;
  Unref<AtspiCollection> collection(
      interfaceOf(calls, root, atspi_accessible_get_collection_iface, failure));
  if (!collection) return failure;
  Unref<AtspiStateSet> states(atspi_state_set_new(nullptr));
  if (state) atspi_state_set_add(states.object, *state);
  GArray* roles = nullptr;
  if (role) {
    roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    g_array_append_val(roles, *role);
  }
  Unref<AtspiMatchRule> rule(atspi_match_rule_new(
      states.object, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, roles,
      ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  if (roles != nullptr) g_array_free(roles, TRUE);
  GArray* matches = atspi_collection_get_matches(collection.object, rule.object,
                                                 ATSPI_Collection_SORT_ORDER_CANONICAL, most, TRUE,
                                                 calls.error());
  if (!calls.ok()) return calls.failure();
  if (matches == nullptr) return kAXErrorNoValue;
  for (guint i = 0; i < matches->len; ++i) {
    AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
    if (match != nullptr) found.push_back(match);
  }
  g_array_free(matches, TRUE);
  return found.empty() ? kAXErrorNoValue : kAXErrorSuccess;
}

AXError findFirst(Calls& calls, AtspiAccessible* root, std::optional<AtspiStateType> state,
                  std::optional<AtspiRole> role, AtspiAccessible*& found) {
  found = nullptr;
  std::vector<AtspiAccessible*> matches;
  AXError result = findMatches(calls, root, state, role, 1, matches);
  if (result != kAXErrorSuccess) return result;
  found = matches.front();
  for (size_t i = 1; i < matches.size(); ++i) g_object_unref(matches[i]);
  return kAXErrorSuccess;
}

std::vector<AtspiAccessible*> childrenOf(Calls& calls, AtspiAccessible* accessible,
                                         AXError& failure) {
  std::vector<AtspiAccessible*> children;
  gint count = atspi_accessible_get_child_count(accessible, calls.error());
  if (!calls.ok()) {
    failure = calls.failure();
    return children;
  }
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, calls.error());
    if (!calls.ok()) {
      for (auto* c : children) g_object_unref(c);
      children.clear();
      failure = calls.failure();
      return children;
    }
    if (child != nullptr) children.push_back(child);
  }
  failure = kAXErrorSuccess;
  return children;
}

std::optional<Shortcut> shortcutOf(Calls& calls, AtspiAccessible* accessible) {
  AXError failure = kAXErrorSuccess;
  Unref<AtspiAction> action(
      interfaceOf(calls, accessible, atspi_accessible_get_action_iface, failure));
  if (!action) return std::nullopt;
  gint count = atspi_action_get_n_actions(action.object, calls.error());
  if (!calls.ok()) return std::nullopt;
  for (gint i = 0; i < count; ++i) {
    GString_ binding;
    binding.data = atspi_action_get_key_binding(action.object, i, calls.error());
    if (!calls.ok()) return std::nullopt;
    if (auto shortcut = parseKeyBinding(binding.str())) return shortcut;
  }
  return std::nullopt;
}

// Sends a text method with two offsets to the object's application, asking for no answer.
bool sendWithoutAnswer(AtspiAccessible* accessible, const char* method, gint first, gint second) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  AtspiApplication* app = object->app;
  if (app == nullptr || app->bus == nullptr || app->bus_name == nullptr ||
      object->path == nullptr) {
    return false;
  }
  DBusMessage* message =
      dbus_message_new_method_call(app->bus_name, object->path, "org.a11y.atspi.Text", method);
  if (message == nullptr) return false;
  dbus_int32_t a = first;
  dbus_int32_t b = second;
  bool sent = dbus_message_append_args(message, DBUS_TYPE_INT32, &a, DBUS_TYPE_INT32, &b,
                                       DBUS_TYPE_INVALID) != 0;
  if (sent) {
    dbus_message_set_no_reply(message, TRUE);
    sent = dbus_connection_send(app->bus, message, nullptr) != 0;
  }
  dbus_message_unref(message);
  return sent;
}

// Whether the application's connection still stands (no round trip: the loop reads its end).
bool connected(AtspiAccessible* root) {
  AtspiApplication* app = ATSPI_OBJECT(root)->app;
  return app != nullptr && app->bus != nullptr && dbus_connection_get_is_connected(app->bus);
}

}  // namespace

Accessibility::Accessibility(Connection& connection)
    : connection_(connection), events_(connection) {}

Accessibility::~Accessibility() {
  dropKeptText();
  forget();
  forgetFlat();
  while (!roots_.empty()) forgetRoot(roots_.begin()->first);
}

// ---- the memo ---------------------------------------------------------------------------------

void Accessibility::forget() {
  for (auto& [accessible, memo] : memo_) g_object_unref(accessible);
  memo_.clear();
}

void Accessibility::forgetFlat() {
  if (lastFlat_.accessible != nullptr) g_object_unref(lastFlat_.accessible);
  lastFlat_ = {};
}

ObjectMemo& Accessibility::memoOf(AtspiAccessible* accessible) {
  if (connection_.wakeups() != memoWakeup_ || connection_.now() - memoStarted_ > kMemoSeconds) {
    forget();
    memoWakeup_ = connection_.wakeups();
    memoStarted_ = connection_.now();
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
      // Only the caret or the selection moved: the text is taken from what was kept below.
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
  if (since && connection_.now() - *since >= kAnnouncementsSettleSeconds &&
      toolkitOf(calls, accessible).announcesTextChanges) {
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
  if (before) keepText(accessible, read, withSelection, textKept, *before);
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
      connection_.now() - kept_->readAt > kKeptTextSeconds) {
    dropKeptText();
    return nullptr;
  }
  textOnly =
      withSelection && (!kept_->withSelection || counts->selection != kept_->counts.selection);
  return &*kept_;
}

void Accessibility::keepText(AtspiAccessible* accessible, const TextRead& read, bool withSelection,
                             bool textKept, ObjectEvents::Counts before) {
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
  kept_->counts = before;
  kept_->readAt = connection_.now();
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
  AtspiCoordType type =
      windowRelative(calls, accessible) ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
  AtspiRect* rect = atspi_component_get_extents(component.object, type, calls.error());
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

AXError Accessibility::walkForFocus(Calls& calls, AtspiAccessible* root, AtspiAccessible*& found) {
  found = nullptr;
  AXError failure = kAXErrorSuccess;
  auto windows = childrenOf(calls, root, failure);
  if (failure != kAXErrorSuccess) return failure;
  // The active window, or every showing one while none says it is active.
  struct Step {
    AtspiAccessible* accessible;  // owned
    int depth;
  };
  std::vector<Step> pending;
  for (AtspiAccessible* window : windows) {
    if (hasState(calls, window, ATSPI_STATE_ACTIVE)) {
      pending.push_back({ref(window), 0});
      break;
    }
  }
  for (AtspiAccessible* window : windows) {
    if (pending.empty() && hasState(calls, window, ATSPI_STATE_SHOWING)) {
      pending.push_back({ref(window), 0});
    }
  }
  for (auto* window : windows) g_object_unref(window);

  AtspiAccessible* best = nullptr;  // owned
  int bestDepth = -1;
  bool bestHasText = false;
  int visited = 0;
  AXError stopped = kAXErrorSuccess;
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    Unref<AtspiAccessible> current(step.accessible);
    if (stopped != kAXErrorSuccess || ++visited > kFocusWalkObjects) continue;
    uint64_t bits = 0;
    if (AXError result = states(calls, current.object, bits); result != kAXErrorSuccess) {
      // An application that stopped answering ends the walk; an object gone meanwhile is skipped.
      if (result == kAXErrorCannotComplete) stopped = result;
      continue;
    }
    auto has = [&](AtspiStateType state) {
      return (bits & (uint64_t{1} << static_cast<unsigned>(state))) != 0;
    };
    // GTK 4 says showing only of windows, and visible of what it shows in them.
    if (step.depth > 0 && !has(ATSPI_STATE_SHOWING) && !has(ATSPI_STATE_VISIBLE)) continue;
    if (has(ATSPI_STATE_FOCUSED) && !has(ATSPI_STATE_DEFUNCT)) {
      Unref<AtspiText> text(atspi_accessible_get_text_iface(current.object));
      bool hasText = static_cast<bool>(text);
      if (best == nullptr || (hasText && !bestHasText) ||
          (hasText == bestHasText && step.depth > bestDepth)) {
        if (best != nullptr) g_object_unref(best);
        best = ref(current.object);
        bestDepth = step.depth;
        bestHasText = hasText;
      }
    }
    // A list or table that makes its rows on demand is not walked: its rows take no text focus
    // the helper writes to, and there may be very many.
    if (has(ATSPI_STATE_MANAGES_DESCENDANTS) || step.depth >= kFocusWalkDepth) continue;
    gint count = atspi_accessible_get_child_count(current.object, calls.error());
    if (!calls.ok()) {
      if (calls.failure() == kAXErrorCannotComplete) stopped = kAXErrorCannotComplete;
      continue;
    }
    // Last child first, so that the stack hands out the first child first.
    for (gint i = std::min(count, kFocusWalkChildren) - 1; i >= 0; --i) {
      AtspiAccessible* child =
          atspi_accessible_get_child_at_index(current.object, i, calls.error());
      if (!calls.ok()) {
        if (calls.failure() == kAXErrorCannotComplete) stopped = kAXErrorCannotComplete;
        break;
      }
      if (child != nullptr) pending.push_back({child, step.depth + 1});
    }
  }
  if (best == nullptr) return stopped != kAXErrorSuccess ? stopped : kAXErrorNoValue;
  found = best;
  return kAXErrorSuccess;
}

AtspiAccessible* Accessibility::deepestWithText(Calls& calls,
                                                std::vector<AtspiAccessible*> candidates) {
  std::vector<AtspiAccessible*> withText;
  for (AtspiAccessible* candidate : candidates) {
    Unref<AtspiText> text(atspi_accessible_get_text_iface(candidate));
    if (text) withText.push_back(candidate);
  }
  const std::vector<AtspiAccessible*>& pool = withText.empty() ? candidates : withText;
  AtspiAccessible* best = pool.front();
  if (pool.size() > 1) {
    // Rare (a container claims the focus with text of its own): depth by the parents.
    int bestDepth = -1;
    for (AtspiAccessible* candidate : pool) {
      int depth = 0;
      AtspiAccessible* current = ref(candidate);
      while (depth < kFocusWalkDepth) {
        AtspiAccessible* parent = atspi_accessible_get_parent(current, calls.error());
        if (!calls.ok() || parent == nullptr) break;
        g_object_unref(current);
        current = parent;
        ++depth;
      }
      g_object_unref(current);
      if (depth > bestDepth) {
        best = candidate;
        bestDepth = depth;
      }
    }
  }
  ref(best);
  for (AtspiAccessible* candidate : candidates) g_object_unref(candidate);
  return best;
}

Accessibility::Toolkit Accessibility::toolkitOf(Calls& calls, AtspiAccessible* accessible) {
  std::string bus = busNameOf(accessible);
  if (auto known = toolkitByBusName_.find(bus); known != toolkitByBusName_.end()) {
    return known->second;
  }
  if (calls.refused()) return {};
  // The names are properties of the application's root: Qt answers them nowhere else.
  AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
  AtspiAccessible* root = app != nullptr && app->root != nullptr ? app->root : accessible;
  GString_ name;
  name.data = atspi_accessible_get_toolkit_name(root, calls.error());
  // Unknown until the application answers: asked again next time.
  if (!calls.ok()) return {};
  GString_ version;
  version.data = atspi_accessible_get_toolkit_version(root, calls.error());
  if (!calls.ok()) return {};
  GString_ application;
  application.data = atspi_accessible_get_name(root, calls.error());
  if (!calls.ok()) return {};
  Toolkit toolkit{unitsOfToolkit(name.str(), application.str()),
                  toolkitAnnouncesTextChanges(name.str(), version.str())};
  // An application that is still starting may have no name yet (the office suite for its first
  // seconds), and its name decides its units: kept once it has one.
  if (!bus.empty() && !application.str().empty()) toolkitByBusName_[bus] = toolkit;
  return toolkit;
}

bool Accessibility::windowRelative(Calls& calls, AtspiAccessible* accessible) {
  std::string bus = busNameOf(accessible);
  if (auto known = windowRelativeByBusName_.find(bus); known != windowRelativeByBusName_.end()) {
    return known->second;
  }
  if (calls.refused()) return false;
  AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
  AtspiAccessible* root = app != nullptr && app->root != nullptr ? app->root : accessible;
  GString_ name;
  name.data = atspi_accessible_get_toolkit_name(root, calls.error());
  if (!calls.ok()) return false;
  GString_ version;
  version.data = atspi_accessible_get_toolkit_version(root, calls.error());
  if (!calls.ok()) return false;
  bool relative = positionsRelativeToWindow(name.str(), version.str());
  if (!bus.empty()) windowRelativeByBusName_[bus] = relative;
  return relative;
}

std::optional<platform::Point> Accessibility::windowOrigin(int32_t pid,
                                                           std::optional<unsigned long> window) {
  // Asked again within one wake-up (a position, then a selection's rectangle), the same answer.
  if (originMemo_ && originMemo_->pid == pid && originMemo_->window == window &&
      originMemo_->wakeup == connection_.wakeups() &&
      connection_.now() - originMemo_->at <= kMemoSeconds) {
    return originMemo_->origin;
  }
  auto origin = measureWindowOrigin(pid, window);
  originMemo_ = OriginMemo{pid, window, connection_.wakeups(), connection_.now(), origin};
  return origin;
}

std::optional<platform::Point> Accessibility::measureWindowOrigin(
    int32_t pid, std::optional<unsigned long> window) {
  Root* root = rootOf(pid);
  if (root == nullptr) return std::nullopt;
  // Without an X server (the Wayland backend) no client knows where any window is, and every
  // toolkit reports positions relative to its own window (GTK 3 even when asked for screen ones):
  // such positions are taken as they stand.
  if (connection_.display() == nullptr) return platform::Point{0, 0};
  auto shown = activeWindow(connection_);
  if (!window) {
    if (shown && windowPid(connection_, *shown) == pid) {
      window = *shown;
    } else {
      window = topWindowOf(connection_, pid);
    }
  }
  if (!window) return std::nullopt;
  const bool active = window == shown;
  auto client = windowRect(connection_, *window);
  if (!client) return std::nullopt;
  Calls calls(connection_, root->accessible);
  if (calls.refused()) return std::nullopt;
  AXError failure = kAXErrorSuccess;
  // The application's size of that window: its active top-level, or while none is (a window
  // asked for by the point on it), the showing one of the X window's size within the margins.
  std::optional<platform::Rect> own;
  for (AtspiAccessible* topLevel : childrenOf(calls, root->accessible, failure)) {
    platform::Rect rect;
    if (!own && hasState(calls, topLevel, active ? ATSPI_STATE_ACTIVE : ATSPI_STATE_SHOWING) &&
        extents(calls, topLevel, rect) == kAXErrorSuccess &&
        rect.size.width <= client->size.width && rect.size.height <= client->size.height) {
      own = rect;
    }
    g_object_unref(topLevel);
  }
  if (!own) return std::nullopt;
  const double marginX = std::floor((client->size.width - own->size.width) / 2);
  const double marginY = std::floor((client->size.height - own->size.height) / 2);
  // Wider than any margin GTK draws: the sizes are in other pixels (a scaled application), or of
  // another window. Such positions are not placed at all.
  constexpr double kWidestMargin = 64;
  if (marginX > kWidestMargin || marginY > kWidestMargin) return std::nullopt;
  return platform::Point{client->origin.x + marginX, client->origin.y + marginY};
}

AXError Accessibility::windowRelativeBounds(Calls& calls, const Element& element, AtspiText* text,
                                            int64_t start, int64_t end, Value& out) {
  if (end <= start) return kAXErrorNoValue;
  auto character = [&](int64_t offset, platform::Rect& rect) {
    AtspiRect* r = atspi_text_get_character_extents(text, static_cast<gint>(offset),
                                                    ATSPI_COORD_TYPE_WINDOW, calls.error());
    if (!calls.ok()) return calls.failure();
    if (r == nullptr) return kAXErrorNoValue;
    rect = rectOf(*r);
    g_free(r);
    return kAXErrorSuccess;
  };
  platform::Rect first;
  platform::Rect last;
  if (AXError result = character(start, first); result != kAXErrorSuccess) return result;
  if (AXError result = character(end - 1, last); result != kAXErrorSuccess) return result;
  double left = std::min(first.origin.x, last.origin.x);
  double right = std::max(first.origin.x + first.size.width, last.origin.x + last.size.width);
  const double top = std::min(first.origin.y, last.origin.y);
  const double bottom =
      std::max(first.origin.y + first.size.height, last.origin.y + last.size.height);
  if (last.origin.y >= first.origin.y + first.size.height) {
    platform::Rect object;
    if (AXError result = extents(calls, element.accessible, object); result != kAXErrorSuccess) {
      return result;
    }
    left = object.origin.x;
    right = object.origin.x + object.size.width;
  }
  auto origin = windowOrigin(element.pid, std::nullopt);
  if (!origin) return kAXErrorNoValue;
  out = typed(
      AXValue{platform::Rect{{origin->x + left, origin->y + top}, {right - left, bottom - top}}});
  return kAXErrorSuccess;
}

AtspiRole Accessibility::rawRole(AtspiAccessible* accessible) {
  Calls calls(connection_, accessible);
  AtspiRole result = ATSPI_ROLE_INVALID;
  return role(calls, accessible, result) == kAXErrorSuccess ? result : ATSPI_ROLE_INVALID;
}

// ---- hypertext --------------------------------------------------------------------------------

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
  if (lastFlat_.accessible == accessible && lastFlat_.wakeup == connection_.wakeups() &&
      lastFlat_.text) {
    out = lastFlat_.text;
    return kAXErrorSuccess;
  }
  auto flat = std::make_shared<FlatText>();
  int budget = kFlatObjects;
  std::optional<std::pair<int64_t, int64_t>> selection;
  if (!flattenInto(calls, accessible, *flat, 0, budget, connection_.now(), false, selection)) {
    out = nullptr;
    return calls.refused() ? kAXErrorCannotComplete : kAXErrorFailure;
  }
  if (selection && selection->second > selection->first) flat->selection = selection;
  out = flat;
  memoOf(accessible).flat = out;
  forgetFlat();
  lastFlat_ = {ref(accessible), connection_.wakeups(), out};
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
        connection_.now() - started < (selectedHere ? kFlatSelectionSeconds : kFlatSeconds)) {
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

void Accessibility::forgetRoot(int32_t pid) {
  auto it = roots_.find(pid);
  if (it == roots_.end()) return;
  g_object_unref(it->second.accessible);
  if (it->second.focused != nullptr) g_object_unref(it->second.focused);
  roots_.erase(it);
}

Accessibility::Root* Accessibility::rootOf(int32_t pid) {
  if (pid <= 0 || !connection_.accessibilityReady()) return nullptr;
  followEvents();
  if (auto it = roots_.find(pid); it != roots_.end()) {
    if (connected(it->second.accessible)) return &it->second;
    forgetRoot(pid);  // the application went away; the number may be another's by now
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return nullptr;
  Unref<AtspiAccessible> desktopRef(desktop);
  Calls calls(connection_, desktop);
  AXError failure = kAXErrorSuccess;
  AtspiAccessible* found = nullptr;
  std::map<std::string, int32_t, std::less<>> pids;  // of the applications there now
  for (AtspiAccessible* app : childrenOf(calls, desktop, failure)) {
    std::string bus = busNameOf(app);
    int32_t appPid = 0;
    if (auto known = pidsByBusName_.find(bus); known != pidsByBusName_.end()) {
      appPid = known->second;
    } else {
      Calls appCalls(connection_, app);
      guint p = appCalls.refused() ? 0 : atspi_accessible_get_process_id(app, appCalls.error());
      if (appCalls.ok() && p > 0) appPid = static_cast<int32_t>(p);
    }
    if (appPid > 0) pids[bus] = appPid;
    if (appPid == pid && found == nullptr) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  if (failure == kAXErrorSuccess) pidsByBusName_ = std::move(pids);
  if (found == nullptr) return nullptr;
  return &(roots_[pid] = Root{found, std::nullopt, nullptr, std::nullopt, std::nullopt});
}

int Accessibility::scaleOf(int32_t pid) {
  Root* root = rootOf(pid);
  if (root == nullptr) return 1;
  if (root->scale) return *root->scale;
  auto window = topWindowOf(connection_, pid);
  if (!window) return 1;
  auto frame = frameRect(connection_, *window);
  auto client = windowRect(connection_, *window);
  if (!frame || !client) return 1;
  Calls calls(connection_, root->accessible);
  if (calls.refused()) return 1;
  AXError failure = kAXErrorSuccess;
  std::optional<int> found;
  bool compared = false;
  for (AtspiAccessible* topLevel : childrenOf(calls, root->accessible, failure)) {
    platform::Rect rect;
    if (!found && hasState(calls, topLevel, ATSPI_STATE_SHOWING) &&
        extents(calls, topLevel, rect) == kAXErrorSuccess) {
      // Toolkits report a window with its decorations or without them.
      compared = true;
      found = scaleBetween(rect, *frame);
      if (!found) found = scaleBetween(rect, *client);
    }
    g_object_unref(topLevel);
  }
  // Without a window to compare, measured again at the next read; a window that matches no scale
  // is taken at its word, once.
  if (!compared) return 1;
  root->scale = found.value_or(1);
  return *root->scale;
}

AtspiAccessible* Accessibility::applicationRoot(int32_t pid) {
  Root* root = rootOf(pid);
  return root != nullptr ? ref(root->accessible) : nullptr;
}

std::optional<std::string> Accessibility::applicationName(int32_t pid) {
  Root* root = rootOf(pid);
  if (root == nullptr) return std::nullopt;
  if (!root->name) {
    Calls calls(connection_, root->accessible);
    if (calls.refused()) return std::nullopt;
    GString_ name;
    name.data = atspi_accessible_get_name(root->accessible, calls.error());
    if (!calls.ok()) return std::nullopt;
    // An application that is still starting may have no name yet: asked again next time.
    if (name.str().empty()) return std::nullopt;
    root->name = name.str();
  }
  if (root->name->empty()) return std::nullopt;
  return root->name;
}

void Accessibility::followEvents() { events_.listen(); }

bool Accessibility::isProcessTrusted() {
  followEvents();
  return connection_.registryAnswers();
}

bool Accessibility::isProcessTrustedWithPrompt() {
  followEvents();
  // The state at the time of the call; the switch then tells toolkits to expose their objects.
  bool trusted = connection_.registryAnswers();
  connection_.enableAccessibilitySwitch();
  return trusted;
}

AXElement Accessibility::createApplication(int32_t pid) {
  return makeElement(Element::Kind::Application, pid, nullptr);
}

AXElement Accessibility::createSystemWide() {
  return makeElement(Element::Kind::SystemWide, 0, nullptr);
}

// ---- attributes -------------------------------------------------------------------------------

AXError Accessibility::copyAttributeValue(const AXElement& handle, const std::string& attribute,
                                          Value& out) {
  out = Value{};
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr) return kAXErrorIllegalArgument;
  switch (element->kind) {
    case Element::Kind::SystemWide:
      return kAXErrorAttributeUnsupported;
    case Element::Kind::Application:
      if (element->accessible != nullptr) {
        return applicationAttribute(element->pid, element->accessible, attribute, out);
      }
      for (int attempt = 0;; ++attempt) {
        Root* root = rootOf(element->pid);
        if (root == nullptr) return kAXErrorCannotComplete;
        Unref<AtspiAccessible> accessible(ref(root->accessible));
        AXError result = applicationAttribute(element->pid, accessible.object, attribute, out);
        if (result != kAXErrorInvalidUIElement || attempt > 0) return result;
        // A root kept from an application that went away: look again, once.
        forgetRoot(element->pid);
      }
    case Element::Kind::Object:
    case Element::Kind::Menu:
      return objectAttribute(*element, attribute, out);
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::applicationAttribute(int32_t pid, AtspiAccessible* root,
                                            const std::string& attribute, Value& out) {
  Calls calls(connection_, root);
  if (attribute == "AXRole") {
    out = Value{std::string("AXApplication")};
    return kAXErrorSuccess;
  }
  if (attribute == "AXTitle") {
    // Read once for the root this backend keeps.
    auto cached = roots_.find(pid);
    Root* kept =
        cached != roots_.end() && cached->second.accessible == root ? &cached->second : nullptr;
    if (kept != nullptr && kept->name) {
      out = Value{*kept->name};
      return kAXErrorSuccess;
    }
    if (calls.refused()) return kAXErrorCannotComplete;
    GString_ name;
    name.data = atspi_accessible_get_name(root, calls.error());
    if (!calls.ok()) return calls.failure();
    if (kept != nullptr && !name.str().empty()) kept->name = name.str();
    out = Value{name.str()};
    return kAXErrorSuccess;
  }
  if (calls.refused()) return kAXErrorCannotComplete;
  if (attribute == "AXFocusedUIElement") {
    followEvents();
    auto cached = roots_.find(pid);
    Root* kept =
        cached != roots_.end() && cached->second.accessible == root ? &cached->second : nullptr;
    std::optional<std::string> claim = events_.claimant(busNameOf(root));
    if (kept != nullptr && kept->focused != nullptr) {
      // Another object announced it took the focus since the search: searched again.
      const char* path = ATSPI_OBJECT(kept->focused)->path;
      bool moved = claim != kept->claimAtSearch && claim && (path == nullptr || *claim != path);
      // The states are read anyway, for the role of a text object: asking them here first
      // spares the search while the focus stays.
      uint64_t bits = 0;
      AXError result = moved ? kAXErrorNoValue : states(calls, kept->focused, bits);
      if (result == kAXErrorCannotComplete) return result;
      if (result == kAXErrorSuccess && (bits & (uint64_t{1} << ATSPI_STATE_FOCUSED)) != 0 &&
          (bits & (uint64_t{1} << ATSPI_STATE_DEFUNCT)) == 0) {
        out = elementValue(Element::Kind::Object, pid, ref(kept->focused));
        return kAXErrorSuccess;
      }
      g_object_unref(kept->focused);
      kept->focused = nullptr;
    }
    AtspiAccessible* found = nullptr;
    std::vector<AtspiAccessible*> matches;
    AXError result =
        findMatches(calls, root, ATSPI_STATE_FOCUSED, std::nullopt, kFocusMatches, matches);
    if (result == kAXErrorSuccess) {
      found = deepestWithText(calls, std::move(matches));
    } else if (result == kAXErrorAttributeUnsupported) {
      // Toolkits without the one-call search (GTK 4, Qt) are walked from the active window.
      result = walkForFocus(calls, root, found);
    }
    if (result != kAXErrorSuccess) return result;
    if (kept != nullptr) {
      kept->focused = ref(found);
      kept->claimAtSearch = claim;
    }
    out = elementValue(Element::Kind::Object, pid, found);
    return kAXErrorSuccess;
  }
  if (attribute == "AXMenuBar") {
    AtspiAccessible* found = nullptr;
    AXError result = findFirst(calls, root, std::nullopt, ATSPI_ROLE_MENU_BAR, found);
    if (result != kAXErrorSuccess) return result;
    out = elementValue(Element::Kind::Object, pid, found);
    return kAXErrorSuccess;
  }
  if (attribute == "AXFocusedWindow" || attribute == "AXChildren") {
    AXError failure = kAXErrorSuccess;
    auto windows = childrenOf(calls, root, failure);
    if (failure != kAXErrorSuccess) return failure;
    platform::ValueList list;
    AtspiAccessible* active = nullptr;
    for (AtspiAccessible* window : windows) {
      if (attribute == "AXFocusedWindow" && active == nullptr &&
          hasState(calls, window, ATSPI_STATE_ACTIVE)) {
        active = ref(window);
      }
      list.push_back(elementValue(Element::Kind::Object, pid, window));
    }
    if (attribute == "AXChildren") {
      out.v.emplace<platform::ValueList>(std::move(list));
      return kAXErrorSuccess;
    }
    if (active == nullptr) return kAXErrorNoValue;
    out = elementValue(Element::Kind::Object, pid, active);
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::objectAttribute(const Element& element, const std::string& attribute,
                                       Value& out) {
  AtspiAccessible* accessible = element.accessible;
  Calls calls(connection_, accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  // An object's parent, as the element the helper expects: a top-level object's parent is its
  // application.
  auto parentValue = [&](AtspiAccessible* parent) {
    AtspiRole parentRole = ATSPI_ROLE_INVALID;
    role(calls, parent, parentRole);
    return elementValue(
        parentRole == ATSPI_ROLE_APPLICATION ? Element::Kind::Application : Element::Kind::Object,
        element.pid, parent);
  };
  // Whether a menu sits in a menu bar (then it is the bar's item, and opens a menu).
  auto inMenuBar = [&](AtspiAccessible* menu) {
    Unref<AtspiAccessible> parent(atspi_accessible_get_parent(menu, calls.error()));
    if (!calls.ok() || !parent) return false;
    AtspiRole parentRole = ATSPI_ROLE_INVALID;
    return role(calls, parent.object, parentRole) == kAXErrorSuccess &&
           parentRole == ATSPI_ROLE_MENU_BAR;
  };

  if (element.kind == Element::Kind::Menu) {
    // The menu a menu bar item opens: the same object's items, one level down.
    if (attribute == "AXRole") {
      out = Value{std::string("AXMenu")};
      return kAXErrorSuccess;
    }
    if (attribute == "AXParent") {
      out = elementValue(Element::Kind::Object, element.pid, ref(accessible));
      return kAXErrorSuccess;
    }
    if (attribute != "AXChildren") return kAXErrorAttributeUnsupported;
  }

  if (attribute == "AXRole" || attribute == "AXSubrole") {
    RoleFacts facts;
    if (AXError result = role(calls, accessible, facts.role); result != kAXErrorSuccess) {
      return result;
    }
    if (roleNeedsStates(facts.role)) {
      uint64_t bits = 0;
      if (states(calls, accessible, bits) == kAXErrorSuccess) {
        facts.multiLine = (bits & (uint64_t{1} << ATSPI_STATE_MULTI_LINE)) != 0;
        facts.editable = (bits & (uint64_t{1} << ATSPI_STATE_EDITABLE)) != 0;
      }
      if (facts.role == ATSPI_ROLE_ENTRY) {
        GHashTable* attributes = atspi_accessible_get_attributes(accessible, calls.error());
        if (calls.ok() && attributes != nullptr) {
          const auto* inputType =
              static_cast<const gchar*>(g_hash_table_lookup(attributes, "text-input-type"));
          facts.searchInput = inputType != nullptr && std::strcmp(inputType, "search") == 0;
        }
        if (attributes != nullptr) g_hash_table_unref(attributes);
      }
    }
    if (roleNeedsParent(facts.role)) facts.parentIsMenuBar = inMenuBar(accessible);
    RoleNames names = roleNames(facts);
    if (attribute == "AXRole") {
      out = Value{names.role};
      return kAXErrorSuccess;
    }
    if (names.subrole.empty()) return kAXErrorNoValue;
    out = Value{names.subrole};
    return kAXErrorSuccess;
  }
  if (attribute == "AXTitle") {
    GString_ name;
    name.data = atspi_accessible_get_name(accessible, calls.error());
    if (!calls.ok()) return calls.failure();
    out = Value{name.str()};
    return kAXErrorSuccess;
  }
  if (attribute == "AXValue" || attribute == "AXSelectedText" ||
      attribute == "AXSelectedTextRange") {
    const TextRead* read = nullptr;
    AXError result = text(calls, accessible, attribute != "AXValue", read);
    if (result != kAXErrorSuccess) return result;
    if (auto flat = flatFor(calls, accessible, *read)) {
      if (attribute == "AXValue") {
        out = Value{flat->text};
        return kAXErrorSuccess;
      }
      auto [start, end] = flat->selection.value_or(std::pair<int64_t, int64_t>{0, 0});
      size_t from = byteOfChar(flat->text, start);
      size_t to = byteOfChar(flat->text, end);
      if (attribute == "AXSelectedText") {
        out = Value{flat->text.substr(from, to - from)};
      } else {
        int64_t location = utf16FromChars(flat->text, start);
        out = typed(AXValue{platform::Range{location, utf16FromChars(flat->text, end) - location}});
      }
      return kAXErrorSuccess;
    }
    if (attribute == "AXValue") {
      out = Value{read->text};
    } else if (attribute == "AXSelectedText") {
      size_t from = byteOfOffset(read->units, read->text, read->start);
      size_t to = byteOfOffset(read->units, read->text, read->end);
      out = Value{read->text.substr(from, to - from)};
    } else {
      int64_t location = helperOffset(read->units, read->text, read->start);
      int64_t end = helperOffset(read->units, read->text, read->end);
      out = typed(AXValue{platform::Range{location, end - location}});
    }
    return kAXErrorSuccess;
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    platform::Rect rect;
    if (AXError result = extents(calls, accessible, rect); result != kAXErrorSuccess) {
      return result;
    }
    if (windowRelative(calls, accessible)) {
      // On the screen from where the window's content is; a position that cannot be placed
      // there is none, rather than one relative to something else. Sizes need no placing.
      if (attribute == "AXSize") {
        out = typed(AXValue{rect.size});
        return kAXErrorSuccess;
      }
      auto origin = windowOrigin(element.pid, std::nullopt);
      if (!origin) return kAXErrorNoValue;
      rect.origin.x += origin->x;
      rect.origin.y += origin->y;
    } else {
      rect = scaled(rect, scaleOf(element.pid));
    }
    out = attribute == "AXPosition" ? typed(AXValue{rect.origin}) : typed(AXValue{rect.size});
    return kAXErrorSuccess;
  }
  if (attribute == "AXParent") {
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible, calls.error());
    if (!calls.ok()) return calls.failure();
    if (parent == nullptr) return kAXErrorNoValue;
    out = parentValue(parent);
    return kAXErrorSuccess;
  }
  if (attribute == "AXChildren") {
    AtspiRole ownRole = ATSPI_ROLE_INVALID;
    if (element.kind == Element::Kind::Object &&
        role(calls, accessible, ownRole) == kAXErrorSuccess && ownRole == ATSPI_ROLE_MENU &&
        inMenuBar(accessible)) {
      // A menu bar item: its one child is the menu it opens.
      platform::ValueList list;
      list.push_back(elementValue(Element::Kind::Menu, element.pid, ref(accessible)));
      out.v.emplace<platform::ValueList>(std::move(list));
      return kAXErrorSuccess;
    }
    AXError failure = kAXErrorSuccess;
    auto children = childrenOf(calls, accessible, failure);
    if (failure != kAXErrorSuccess) return failure;
    platform::ValueList list;
    for (AtspiAccessible* child : children) {
      list.push_back(elementValue(Element::Kind::Object, element.pid, child));
    }
    out.v.emplace<platform::ValueList>(std::move(list));
    return kAXErrorSuccess;
  }
  if (attribute == "AXWindow") {
    // The top-level object above this one: the one whose parent is the application.
    AtspiAccessible* current = ref(accessible);
    for (int depth = 0; depth < 64; ++depth) {
      AtspiAccessible* parent = atspi_accessible_get_parent(current, calls.error());
      if (!calls.ok() || parent == nullptr) break;
      AtspiRole parentRole = ATSPI_ROLE_INVALID;
      if (role(calls, parent, parentRole) != kAXErrorSuccess) {
        g_object_unref(parent);
        break;
      }
      if (parentRole == ATSPI_ROLE_APPLICATION) {
        g_object_unref(parent);
        AtspiRole currentRole = ATSPI_ROLE_INVALID;
        if (current == accessible || role(calls, current, currentRole) != kAXErrorSuccess ||
            !isWindowRole(currentRole)) {
          break;
        }
        out = elementValue(Element::Kind::Object, element.pid, current);
        return kAXErrorSuccess;
      }
      g_object_unref(current);
      current = parent;
    }
    g_object_unref(current);
    return kAXErrorNoValue;
  }
  if (attribute == "AXEditable") {
    // Whether the user can edit the text, whatever the application lets accessibility write:
    // it says it is editable, and it is no terminal (whose text is its program's output).
    AtspiRole ownRole = ATSPI_ROLE_INVALID;
    if (AXError result = role(calls, accessible, ownRole); result != kAXErrorSuccess) {
      return result;
    }
    out =
        Value{ownRole != ATSPI_ROLE_TERMINAL && hasState(calls, accessible, ATSPI_STATE_EDITABLE)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXEnabled") {
    uint64_t bits = 0;
    if (AXError result = states(calls, accessible, bits); result != kAXErrorSuccess) {
      return result;
    }
    out = Value{(bits & (uint64_t{1} << ATSPI_STATE_SENSITIVE)) != 0};
    return kAXErrorSuccess;
  }
  if (attribute == "AXMenuItemCmdChar" || attribute == "AXMenuItemCmdModifiers") {
    auto shortcut = shortcutOf(calls, accessible);
    if (!shortcut) return kAXErrorNoValue;
    if (attribute == "AXMenuItemCmdChar") {
      out = Value{shortcut->key};
    } else {
      out = Value{shortcut->modifiers};
    }
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::copyParameterizedAttributeValue(const AXElement& handle,
                                                       const std::string& attribute,
                                                       const Value& parameter, Value& out) {
  out = Value{};
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr || element->kind != Element::Kind::Object) {
    return kAXErrorParameterizedAttributeUnsupported;
  }
  if (attribute != "AXBoundsForRange") return kAXErrorParameterizedAttributeUnsupported;
  const auto* typedParameter = parameter.get<AXValue>();
  const auto* range =
      typedParameter != nullptr ? std::get_if<platform::Range>(&typedParameter->data) : nullptr;
  if (range == nullptr) return kAXErrorIllegalArgument;
  Calls calls(connection_, element->accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  const TextRead* read = nullptr;
  AXError result = text(calls, element->accessible, false, read);
  if (result == kAXErrorAttributeUnsupported) return kAXErrorParameterizedAttributeUnsupported;
  if (result != kAXErrorSuccess) return result;
  if (auto flat = flatFor(calls, element->accessible, *read)) {
    return flatBounds(calls, *flat, *range, scaleOf(element->pid), out);
  }
  int64_t start = applicationOffset(read->units, read->text, range->location);
  int64_t end = applicationOffset(read->units, read->text, range->location + range->length, true);
  Unref<AtspiText> iface(atspi_accessible_get_text_iface(element->accessible));
  if (!iface) return kAXErrorParameterizedAttributeUnsupported;
  if (windowRelative(calls, element->accessible)) {
    return windowRelativeBounds(calls, *element, iface.object, start, end, out);
  }
  AtspiRect* rect =
      atspi_text_get_range_extents(iface.object, static_cast<gint>(start), static_cast<gint>(end),
                                   ATSPI_COORD_TYPE_SCREEN, calls.error());
  if (!calls.ok()) return calls.failure();
  if (rect == nullptr) return kAXErrorNoValue;
  platform::Rect bounds = rectOf(*rect);
  g_free(rect);
  // A range after a line break placed level with the text's first character is misplaced: Qt 5's
  // plain text editor places every paragraph's lines as if it were the first paragraph. Such a
  // rectangle is none, rather than one on another line.
  if (read->text.find('\n') < byteOfOffset(read->units, read->text, start)) {
    AtspiRect* first =
        atspi_text_get_character_extents(iface.object, 0, ATSPI_COORD_TYPE_SCREEN, calls.error());
    if (!calls.ok()) return calls.failure();
    const bool level =
        first != nullptr && first->height > 0 && first->y == static_cast<gint>(bounds.origin.y);
    g_free(first);
    if (level) return kAXErrorNoValue;
  }
  out = typed(AXValue{scaled(bounds, scaleOf(element->pid))});
  return kAXErrorSuccess;
}

AXError Accessibility::copyElementAtPosition(const AXElement&, float x, float y, AXElement& out) {
  out = AXElement{};
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  // The bus knows no stacking order: the window manager says which window is on top there. A
  // point on a window's decorations (its title bar) hits the window itself.
  auto windows = clientWindowsStacking(connection_);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto rect = frameRect(connection_, *it);
    if (!rect || x < rect->origin.x || y < rect->origin.y ||
        x >= rect->origin.x + rect->size.width || y >= rect->origin.y + rect->size.height) {
      continue;
    }
    auto pid = windowPid(connection_, *it);
    if (!pid) return kAXErrorFailure;
    Unref<AtspiAccessible> root(applicationRoot(*pid));
    if (!root) return kAXErrorFailure;
    Calls calls(connection_, root.object);
    if (calls.refused()) return kAXErrorCannotComplete;
    // The point in the application's own pixels, or in its window's where it has no others.
    AtspiCoordType type = ATSPI_COORD_TYPE_SCREEN;
    double px = x;
    double py = y;
    if (windowRelative(calls, root.object)) {
      auto origin = windowOrigin(*pid, *it);
      if (!origin) return kAXErrorFailure;
      type = ATSPI_COORD_TYPE_WINDOW;
      px -= origin->x;
      py -= origin->y;
    } else {
      const int scale = scaleOf(*pid);
      px /= scale;
      py /= scale;
    }
    const auto ax = static_cast<gint>(std::floor(px));
    const auto ay = static_cast<gint>(std::floor(py));
    AXError failure = kAXErrorSuccess;
    auto topLevels = childrenOf(calls, root.object, failure);
    AtspiAccessible* current = nullptr;
    for (AtspiAccessible* window : topLevels) {
      if (current == nullptr && hasState(calls, window, ATSPI_STATE_SHOWING)) {
        Unref<AtspiComponent> component(atspi_accessible_get_component_iface(window));
        if (component && atspi_component_contains(component.object, ax, ay, type, calls.error()) &&
            calls.ok()) {
          current = ref(window);
        }
      }
      g_object_unref(window);
    }
    if (current == nullptr) return failure != kAXErrorSuccess ? failure : kAXErrorFailure;
    AtspiAccessible* topLevel = current;
    for (int depth = 0; depth < 64; ++depth) {
      Unref<AtspiComponent> component(atspi_accessible_get_component_iface(current));
      if (!component) break;
      AtspiAccessible* child =
          atspi_component_get_accessible_at_point(component.object, ax, ay, type, calls.error());
      if (!calls.ok() || child == nullptr) break;
      if (child == current) {
        g_object_unref(child);
        break;
      }
      g_object_unref(current);
      current = child;
    }
    // Inside the window's own area (not on its decorations) an application that shows nothing
    // of its content there (a browser without its page's accessibility) gives no element: what
    // is under the pointer is unknown, not the window's frame.
    if (current == topLevel) {
      auto client = windowRect(connection_, *it);
      if (client && x >= client->origin.x && y >= client->origin.y &&
          x < client->origin.x + client->size.width && y < client->origin.y + client->size.height) {
        g_object_unref(current);
        return kAXErrorNoValue;
      }
    }
    out = makeElement(Element::Kind::Object, *pid, current);
    return kAXErrorSuccess;
  }
  return kAXErrorFailure;
}

AXError Accessibility::setAttributeValue(const AXElement& handle, const std::string& attribute,
                                         const Value& value) {
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr) return kAXErrorIllegalArgument;
  if (element->kind == Element::Kind::Application) {
    if (attribute != "AXManualAccessibility") return kAXErrorAttributeUnsupported;
    // Toolkits that hide their objects until asked look at the desktop-wide switch.
    connection_.enableAccessibilitySwitch();
    return kAXErrorSuccess;
  }
  if (element->kind != Element::Kind::Object) return kAXErrorAttributeUnsupported;
  AtspiAccessible* accessible = element->accessible;
  Calls calls(connection_, accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  // What was read before a write is not what the application holds after it.
  forget();
  dropKeptText();
  forgetFlat();
  struct ForgetAfter {
    Accessibility& ax;
    ~ForgetAfter() {
      ax.forget();
      ax.dropKeptText();
      ax.forgetFlat();
    }
  } forgetAfter{*this};

  // A text that does not take writes refuses them as read-only, before anything is sent.
  if (attribute == "AXValue" || attribute == "AXSelectedText") {
    bool writable = false;
    if (AXError result = textWritable(calls, accessible, writable); result != kAXErrorSuccess) {
      return result;
    }
    if (!writable) return kAXErrorAttributeUnsupported;
  }
  if (attribute == "AXValue") {
    const auto* text = value.get<std::string>();
    if (text == nullptr) return kAXErrorIllegalArgument;
    AXError failure = kAXErrorSuccess;
    Unref<AtspiEditableText> editable(
        interfaceOf(calls, accessible, atspi_accessible_get_editable_text_iface, failure));
    if (!editable) return failure;
    gboolean done =
        atspi_editable_text_set_text_contents(editable.object, text->c_str(), calls.error());
    if (!calls.ok()) return calls.failure();
    return done ? kAXErrorSuccess : kAXErrorFailure;
  }
  if (attribute == "AXSelectedTextRange") {
    const auto* typedValue = value.get<AXValue>();
    const auto* range =
        typedValue != nullptr ? std::get_if<platform::Range>(&typedValue->data) : nullptr;
    if (range == nullptr) return kAXErrorIllegalArgument;
    const TextRead* read = nullptr;
    AXError result = this->text(calls, accessible, false, read);
    if (result != kAXErrorSuccess) return result;
    int64_t units = utf16Length(read->text);
    if (range->location < 0 || range->length < 0 || range->location > units ||
        range->length > units - range->location) {
      return kAXErrorIllegalArgument;
    }
    // A range that splits a character covers all of it; a caret stays a caret, before the
    // character it splits.
    auto start = static_cast<gint>(applicationOffset(read->units, read->text, range->location));
    auto end = range->length == 0
                   ? start
                   : static_cast<gint>(applicationOffset(read->units, read->text,
                                                         range->location + range->length, true));
    Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text) return kAXErrorAttributeUnsupported;
    // The application's first selection as it stands: [start, end) in its offsets, or none.
    auto selectionNow = [&](std::optional<std::pair<gint, gint>>& out) {
      out.reset();
      gint count = atspi_text_get_n_selections(text.object, calls.error());
      if (!calls.ok()) return false;
      if (count <= 0) return true;
      AtspiRange* made = atspi_text_get_selection(text.object, 0, calls.error());
      if (!calls.ok()) return false;
      if (made != nullptr && made->start_offset != made->end_offset) {
        out.emplace(std::min(made->start_offset, made->end_offset),
                    std::max(made->start_offset, made->end_offset));
      }
      g_free(made);
      return true;
    };
    std::optional<std::pair<gint, gint>> now;
    if (!selectionNow(now)) return calls.failure();
    gboolean done;
    if (start == end) {
      if (now) {
        atspi_text_remove_selection(text.object, 0, calls.error());
        if (!calls.ok()) return calls.failure();
      }
      done = atspi_text_set_caret_offset(text.object, start, calls.error());
      if (!calls.ok()) return calls.failure();
      return done ? kAXErrorSuccess : kAXErrorFailure;
    }
    // What is selected already stays as it is: asking again may drop it (below).
    const std::pair<gint, gint> wanted{start, end};
    if (now == wanted) return kAXErrorSuccess;
    // GTK 4 makes the selection it is asked to add but never answers: the request goes without
    // waiting, and the selection read after it (the application takes calls in order) says
    // whether it was made.
    auto addSelection = [&] {
      if (!sendWithoutAnswer(accessible, "AddSelection", start, end)) return false;
      return selectionNow(now) && now == wanted;
    };
    if (!now) {
      if (addSelection()) return kAXErrorSuccess;
      return calls.failure() == kAXErrorCannotComplete ? kAXErrorCannotComplete : kAXErrorFailure;
    }
    // A selection moved to another range. GTK 4 (4.8) answers true yet drops the selection and
    // puts the caret at the end of the text: every toolkit's answer is read back, and where the
    // selection is not the one asked, it is removed and the range added.
    done = atspi_text_set_selection(text.object, 0, start, end, calls.error());
    if (!calls.ok()) return calls.failure();
    if (!selectionNow(now)) return calls.failure();
    if (done && now == wanted) return kAXErrorSuccess;
    if (now) {
      atspi_text_remove_selection(text.object, 0, calls.error());
      if (!calls.ok()) return calls.failure();
    }
    if (addSelection()) return kAXErrorSuccess;
    return calls.failure() == kAXErrorCannotComplete ? kAXErrorCannotComplete : kAXErrorFailure;
  }
  if (attribute == "AXSelectedText") {
    const auto* replacement = value.get<std::string>();
    if (replacement == nullptr) return kAXErrorIllegalArgument;
    AXError failure = kAXErrorSuccess;
    Unref<AtspiEditableText> editable(
        interfaceOf(calls, accessible, atspi_accessible_get_editable_text_iface, failure));
    if (!editable) return failure;
    AtspiRole ownRole = ATSPI_ROLE_INVALID;
    if (AXError result = role(calls, accessible, ownRole); result != kAXErrorSuccess) {
      return result;
    }
    bool secret = ownRole == ATSPI_ROLE_PASSWORD_TEXT;
    const TextRead* read = nullptr;
    AXError result = this->text(calls, accessible, true, read);
    if (result != kAXErrorSuccess) return result;
    auto start = static_cast<gint>(read->start);
    auto end = static_cast<gint>(read->end);
    // What the text must read after the write; a password field's is not read.
    std::optional<std::string> expected;
    std::string before = read->text;
    if (!secret) {
      size_t from = byteOfOffset(read->units, read->text, start);
      size_t to = byteOfOffset(read->units, read->text, end);
      expected = read->text.substr(0, from) + *replacement + read->text.substr(to);
    }
    if (end > start) {
      gboolean deleted =
          atspi_editable_text_delete_text(editable.object, start, end, calls.error());
      if (!calls.ok()) return calls.failure();
      if (!deleted) return kAXErrorFailure;
    }
    ToolkitUnits units = read->units;
    if (!replacement->empty()) {
      // The length in the unit this toolkit takes, always measured: -1 is "nothing" to one
      // toolkit and a fatal allocation to another.
      gboolean inserted = atspi_editable_text_insert_text(
          editable.object, start, replacement->c_str(),
          static_cast<gint>(insertLength(units, *replacement)), calls.error());
      if (!calls.ok()) return calls.failure();
      if (!inserted) return kAXErrorFailure;
    }
    // The caret goes after what was inserted, as typing it would leave it.
    Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    auto inserted = static_cast<gint>(offsetLength(units, *replacement));
    if (text) {
      atspi_text_set_caret_offset(text.object, start + inserted, calls.error());
      calls.ok();
    }
    // A toolkit that took the calls yet made other text of them (a length in the wrong unit
    // pads with NULs or cuts the text short) did not do what was asked. Text left as it was is
    // the caller's to judge: the write was ignored.
    if (expected && text) {
      GString_ after;
      after.data = atspi_text_get_text(text.object, 0, -1, calls.error());
      if (calls.ok() && after.str() != *expected && after.str() != before) {
        return kAXErrorFailure;
      }
    }
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::isAttributeSettable(const AXElement& handle, const std::string& attribute,
                                           bool& settable) {
  settable = false;
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr) return kAXErrorIllegalArgument;
  switch (element->kind) {
    case Element::Kind::SystemWide:
      return kAXErrorAttributeUnsupported;
    case Element::Kind::Application:
      settable = attribute == "AXManualAccessibility";
      return kAXErrorSuccess;
    case Element::Kind::Menu:
      return kAXErrorSuccess;
    case Element::Kind::Object:
      break;
  }
  AtspiAccessible* accessible = element->accessible;
  Calls calls(connection_, accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  if (attribute == "AXValue" || attribute == "AXSelectedText") {
    return textWritable(calls, accessible, settable);
  }
  if (attribute == "AXSelectedTextRange") {
    // Any text takes a selection, a read-only one too.
    AXError failure = kAXErrorSuccess;
    Unref<AtspiText> text(interfaceOf(calls, accessible, atspi_accessible_get_text_iface, failure));
    if (!text) return failure;
    settable = true;
    return kAXErrorSuccess;
  }
  // Everything else this backend answers is read-only.
  return kAXErrorSuccess;
}

AXError Accessibility::getPid(const AXElement& handle, int32_t& pid) {
  const Element* element = elementOf(handle);
  if (element == nullptr || element->kind == Element::Kind::SystemWide) {
    return kAXErrorIllegalArgument;
  }
  if (element->pid > 0) {
    pid = element->pid;
    return kAXErrorSuccess;
  }
  if (element->accessible == nullptr) return kAXErrorInvalidUIElement;
  Calls calls(connection_, element->accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  guint p = atspi_accessible_get_process_id(element->accessible, calls.error());
  if (!calls.ok()) return calls.failure();
  pid = static_cast<int32_t>(p);
  return kAXErrorSuccess;
}

bool Accessibility::equal(const AXElement& a, const AXElement& b) {
  const Element* x = elementOf(a);
  const Element* y = elementOf(b);
  if (x == nullptr || y == nullptr) return x == y;
  if (x->kind != y->kind) return false;
  if (x->kind == Element::Kind::SystemWide) return true;
  if (x->kind == Element::Kind::Application && (!x->accessible || !y->accessible)) {
    return x->pid == y->pid;
  }
  if (x->accessible == y->accessible) return true;
  if (x->accessible == nullptr || y->accessible == nullptr) return false;
  // The same object of the same application, whichever proxy stands for it.
  const char* pathX = ATSPI_OBJECT(x->accessible)->path;
  const char* pathY = ATSPI_OBJECT(y->accessible)->path;
  return busNameOf(x->accessible) == busNameOf(y->accessible) && pathX != nullptr &&
         pathY != nullptr && std::strcmp(pathX, pathY) == 0;
}

std::optional<Value> Accessibility::createRangeValue(int64_t location, int64_t length) {
  return typed(AXValue{platform::Range{location, length}});
}

}  // namespace wistrel::linuxdesk
