// What the files of the accessibility service (Accessibility, defined across accessibility.cpp,
// attributes.cpp, memo.cpp, focus.cpp, hypertext.cpp, geometry.cpp and writes.cpp) share: the
// bounded calls into one application, what is kept of an object, and small helpers over the
// accessibility library. Only those files include it.
#pragma once

#include <atspi/atspi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/atspi/accessibility.h"
#include "platform/atspi/calls.h"
#include "platform/atspi/element.h"
#include "platform/atspi/key_binding.h"

namespace wistrel::atspi {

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

inline AtspiAccessible* ref(AtspiAccessible* accessible) {
  return static_cast<AtspiAccessible*>(g_object_ref(accessible));
}

inline Value typed(platform::AXValue value) { return Value{value}; }

inline Value elementValue(Element::Kind kind, int32_t pid, AtspiAccessible* adopted) {
  Value value;
  value.v.emplace<AXElement>(makeElement(kind, pid, adopted));
  return value;
}

inline platform::Rect rectOf(const AtspiRect& r) {
  return {{static_cast<double>(r.x), static_cast<double>(r.y)},
          {static_cast<double>(r.width), static_cast<double>(r.height)}};
}

inline platform::Rect scaled(platform::Rect r, int scale) {
  const double s = scale;
  return {{r.origin.x * s, r.origin.y * s}, {r.size.width * s, r.size.height * s}};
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
                    std::optional<AtspiRole> role, gint most, std::vector<AtspiAccessible*>& found);
AXError findFirst(Calls& calls, AtspiAccessible* root, std::optional<AtspiStateType> state,
                  std::optional<AtspiRole> role, AtspiAccessible*& found);
// The children of an object (new references); none, with `failure` set, when a call failed.
std::vector<AtspiAccessible*> childrenOf(Calls& calls, AtspiAccessible* accessible,
                                         AXError& failure);
// The first keyboard shortcut that one of the object's actions names.
std::optional<Shortcut> shortcutOf(Calls& calls, AtspiAccessible* accessible);
// The rectangle of a range of a flat text (UTF-16 units), from the objects that hold its runs:
// the union of the rectangles of each run's part of the range.
AXError flatBounds(Calls& calls, const FlatText& flat, const platform::Range& range, int scale,
                   Value& out);

// What the window system answers (WindowSystem), or nothing where the backend gave no answer.
template <class R, class... A>
R ask(const std::function<R(A...)>& question, std::type_identity_t<A>... args) {
  return question ? question(args...) : R{};
}

}  // namespace wistrel::atspi
