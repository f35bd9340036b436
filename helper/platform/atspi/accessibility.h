// The accessibility service over the desktop's accessibility bus. Attribute names are the
// helper's; each is answered from the object's roles, states and interfaces. Text ranges are
// converted between the application's offsets (characters, or UTF-16 units for some toolkits:
// ToolkitUnits) and the helper's UTF-16 units in every read and write, and geometry is in
// the helper's accessibility space (on X, root-window pixels).
//
// A toolkit that draws at a scale (GDK_SCALE=2) tells the bus its geometry in its own logical
// pixels. Every rectangle read is multiplied, and every point hit-tested divided, by the scale of
// the application's windows: the factor between a window's frame as the window system has it
// (WindowSystem) and as the application reports it on the bus, found once per application
// connection. Which window is on top at a point is the window system's to say, too.
//
// Every call into an application is a round trip to it, and round trips are what a command
// costs. So what one object answered (its role, states, text with selection, extents) is kept
// for the rest of the loop's current wake-up, at most kMemoSeconds, and forgotten at every write;
// an application's root object and its name are kept while its connection lives.
//
// The focused object found last in an application is kept, confirmed by its states at each
// read, until it no longer says it is focused or another object announces it took the focus
// (ObjectEvents): only then is the application's tree searched. The text last read of an object
// of a toolkit that announces every text change is kept past the wake-up while no announcement
// says it changed, and at most kKeptTextSeconds: reading a long text again is most of what
// watching it costs. Its caret and selection are kept likewise where the toolkit announces their
// every move too, else read again at every look.
#pragma once

#include <atspi/atspi.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/atspi/bus.h"
#include "platform/atspi/object_events.h"
#include "platform/atspi/text_units.h"
#include "platform/atspi/window_system.h"
#include "platform/platform.h"

namespace wistrel::atspi {

class Calls;
struct Element;
struct FlatText;
struct ObjectMemo;

// The longest a kept text is answered without reading it again, although no announcement said
// it changed: what a toolkit failed to announce is seen at most this late.
inline constexpr double kKeptTextSeconds = 1.0;
// Announcements start a while after the listeners are registered (each application learns of
// them from the registry): a text read before then is not kept.
inline constexpr double kAnnouncementsSettleSeconds = 1.0;

class Accessibility : public platform::Accessibility {
 public:
  // `windows`: what the window system answers; empty members where it answers nothing.
  // `loop`: where selection observers' handlers are posted; without one there are none.
  explicit Accessibility(Bus& bus, WindowSystem windows = {}, platform::Loop* loop = nullptr);
  ~Accessibility() override;

  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  platform::AXElement createApplication(int32_t pid) override;
  platform::AXElement createSystemWide() override;
  platform::AXError copyAttributeValue(const platform::AXElement& element,
                                       const std::string& attribute, platform::Value& out) override;
  platform::AXError copyParameterizedAttributeValue(const platform::AXElement& element,
                                                    const std::string& attribute,
                                                    const platform::Value& parameter,
                                                    platform::Value& out) override;
  platform::AXError copyElementAtPosition(const platform::AXElement& systemWide, float x, float y,
                                          platform::AXElement& out) override;
  platform::AXError setAttributeValue(const platform::AXElement& element,
                                      const std::string& attribute,
                                      const platform::Value& value) override;
  platform::AXError isAttributeSettable(const platform::AXElement& element,
                                        const std::string& attribute, bool& settable) override;
  platform::AXError getPid(const platform::AXElement& element, int32_t& pid) override;
  bool equal(const platform::AXElement& a, const platform::AXElement& b) override;
  std::optional<platform::Value> createRangeValue(int64_t location, int64_t length) override;
  // From the applications' object:text-selection-changed announcements (ObjectEvents): each
  // is posted to every observer with the announcing object and its application's process.
  std::optional<platform::ObserverToken> addSelectionObserver(
      platform::SelectionChangeHandler handler) override;
  void removeSelectionObserver(platform::ObserverToken token) override;

  // The application's root object on the bus (a new reference), or null.
  AtspiAccessible* applicationRoot(int32_t pid);
  // The application's name on the bus; none when it has no root or an empty name.
  std::optional<std::string> applicationName(int32_t pid);
  // The role of an object as the bus names it, for other services of this backend.
  AtspiRole rawRole(AtspiAccessible* accessible);

  // The text of an object with its selection (or its caret, as an empty selection), in the
  // application's offsets, and the units the application counts in.
  struct TextRead {
    std::string text;
    int64_t start = 0;
    int64_t end = 0;
    ToolkitUnits units;
  };

 private:
  struct Root {
    AtspiAccessible* accessible = nullptr;  // owned
    std::optional<std::string> name;        // read once
    // The object found focused last (owned, or null), and the application's focus announcement
    // (the path of the object that made it) when it was found: while the object still says it
    // is focused and no other announcement came, it is the focused object.
    AtspiAccessible* focused = nullptr;
    std::optional<std::string> claimAtSearch;
    std::optional<int> scale;  // once measured
  };

  platform::AXError applicationAttribute(int32_t pid, AtspiAccessible* root,
                                         const std::string& attribute, platform::Value& out);
  platform::AXError objectAttribute(const Element& element, const std::string& attribute,
                                    platform::Value& out);
  Root* rootOf(int32_t pid);
  // Follows the applications' announcements while there is a display (ObjectEvents::stop).
  void followEvents();
  // An announcement of a selection change, handed to the observers there are now.
  void selectionChanged(const std::string& busName, const std::string& path);
  // The process of the application on `busName` (asked of it once), or 0.
  int32_t pidOfBusName(const std::string& busName, AtspiAccessible* accessible);
  // Screen pixels per unit of the application's geometry on the bus: 1 until measured.
  int scaleOf(int32_t pid);
  void forgetRoot(int32_t pid);

  // Reads through the memo.
  ObjectMemo& memoOf(AtspiAccessible* accessible);
  void forget();
  void forgetFlat();
  platform::AXError role(Calls& calls, AtspiAccessible* accessible, AtspiRole& out);
  platform::AXError states(Calls& calls, AtspiAccessible* accessible, uint64_t& out);
  bool hasState(Calls& calls, AtspiAccessible* accessible, AtspiStateType state);
  platform::AXError text(Calls& calls, AtspiAccessible* accessible, bool withSelection,
                         const TextRead*& out);
  platform::AXError extents(Calls& calls, AtspiAccessible* accessible, platform::Rect& out);
  // Whether the object's text takes writes: it says it is editable (a read-only entry answers a
  // write with success and ignores it), it has the editable-text interface, and it is no
  // terminal (whose text is its program's output).
  platform::AXError textWritable(Calls& calls, AtspiAccessible* accessible, bool& writable);

  // The focused object below an application's active window (a new reference), for toolkits
  // that cannot search their tree in one call. Of several objects that say they are focused (a
  // window, a container, and the entry in it), the deepest one with text wins. The walk skips
  // what is neither showing nor visible and lists that make their rows on demand, and is bounded.
  platform::AXError walkForFocus(Calls& calls, AtspiAccessible* root, AtspiAccessible*& found);
  // Of objects that all say they are focused (owned references, given up here): the deepest one
  // with text, else the deepest; ties go to the first. A new reference.
  AtspiAccessible* deepestWithText(Calls& calls, std::vector<AtspiAccessible*> candidates);

  // What this backend knows of one application's toolkit (read once per application).
  struct Toolkit {
    ToolkitUnits units;
    TextAnnouncements announces;
  };
  Toolkit toolkitOf(Calls& calls, AtspiAccessible* accessible);
  ToolkitUnits unitsOf(Calls& calls, AtspiAccessible* accessible) {
    return toolkitOf(calls, accessible).units;
  }

  // The text kept past the wake-up: of one object, as read at `readAt`, with the counts of its
  // announcements then.
  struct KeptText {
    AtspiAccessible* accessible = nullptr;  // owned
    TextRead read;
    bool withSelection = false;
    bool selectionAnnounced = false;  // its toolkit announces every caret and selection move
    ObjectEvents::Counts counts;
    double readAt = 0;
  };
  // The kept text of `accessible` while it is current (its selection too with `withSelection`);
  // with `textOnly` set when only the selection moved since.
  const KeptText* keptText(AtspiAccessible* accessible, bool withSelection, bool& textOnly);
  // Keeps what was just read, with the counts of announcements taken before the read;
  // `textKept` when its text was taken from the kept one.
  void keepText(AtspiAccessible* accessible, const TextRead& read, bool withSelection,
                bool textKept, ObjectEvents::Counts before, bool selectionAnnounced);
  void dropKeptText();

  // Whether the object's toolkit reports positions relative to its window's content even where
  // the window system tells where windows lie (positionsRelativeToWindow in text_units.h; read
  // once per application): it is asked for window coordinates, and ranges are measured by their
  // characters (windowRelativeBounds).
  bool toolkitWindowRelative(Calls& calls, AtspiAccessible* accessible);
  // Whether the object's positions are relative to its window's content: its toolkit's are, or
  // every application's are (WindowSystem::positionsRelativeToWindow).
  bool windowRelative(Calls& calls, AtspiAccessible* accessible) {
    return windows_.positionsRelativeToWindow || toolkitWindowRelative(calls, accessible);
  }
  // The coordinates to ask the object's application for.
  AtspiCoordType coordinatesOf(Calls& calls, AtspiAccessible* accessible) {
    return toolkitWindowRelative(calls, accessible) ? ATSPI_COORD_TYPE_WINDOW
                                                    : ATSPI_COORD_TYPE_SCREEN;
  }
  // A rectangle as application `pid` gave it, on the screen: moved by its window's origin where
  // the object's positions are window-relative, else multiplied by the application's scale.
  // kAXErrorNoValue when the window cannot be placed.
  platform::AXError onScreen(Calls& calls, AtspiAccessible* accessible, int32_t pid,
                             platform::Rect& rect);
  // Where such positions of application `pid` start on the screen: the content of window
  // `window`, else of its active window (else its topmost one), inside the margin the toolkit
  // draws around it (half the difference between the window's size in the window system and the
  // size the application gives its top-level, on each side). None when it cannot be measured.
  std::optional<platform::Point> windowOrigin(int32_t pid, std::optional<WindowId> window);
  std::optional<platform::Point> measureWindowOrigin(int32_t pid, std::optional<WindowId> window);
  // The rectangle of [start, end) (the application's offsets) in such an application, which
  // gives single characters a rectangle and ranges none: the first and the last character's,
  // joined; a range over several lines spans the object's width.
  platform::AXError windowRelativeBounds(Calls& calls, const Element& element, AtspiText* text,
                                         int64_t start, int64_t end, platform::Value& out);

  // Hypertext (a web page, rich text): an object's text holds one placeholder character (U+FFFC)
  // for each embedded object, whose own text and selection are the object's. For reads of a text
  // that has placeholders and takes no writes, the text is read flat: each placeholder replaced by
  // its object's text, recursively, the selection assembled from the objects that hold it, and
  // rectangles measured on the objects that hold each run of text. A text that takes writes is
  // read as it stands, since writes count its own offsets. Bounded like the walk for the focus.
  platform::AXError flatText(Calls& calls, AtspiAccessible* accessible,
                             std::shared_ptr<const FlatText>& out);
  // Appends the object's text, read flat, to `out`, and gives its selection in out's characters.
  // `wholly`: the object lies inside a selection of an object above it.
  bool flattenInto(Calls& calls, AtspiAccessible* accessible, FlatText& out, int depth, int& budget,
                   double started, bool wholly,
                   std::optional<std::pair<int64_t, int64_t>>& selection);
  // The flat text of the object, or null when it is to be read as it stands.
  std::shared_ptr<const FlatText> flatFor(Calls& calls, AtspiAccessible* accessible,
                                          const TextRead& read);

  Bus& bus_;
  WindowSystem windows_;
  platform::Loop* loop_ = nullptr;
  std::map<platform::ObserverToken, platform::SelectionChangeHandler> selectionObservers_;
  platform::ObserverToken nextObserver_ = 1;
  // What posted handlers reach this object through: null once it is gone.
  std::shared_ptr<Accessibility*> alive_ = std::make_shared<Accessibility*>(this);
  std::map<int32_t, Root> roots_;
  ObjectEvents events_;
  std::map<std::string, Toolkit, std::less<>> toolkitByBusName_;
  std::optional<KeptText> kept_;
  std::map<std::string, bool, std::less<>> windowRelativeByBusName_;
  // The last window origin measured, for the rest of the loop's current wake-up.
  struct OriginMemo {
    int32_t pid;
    std::optional<WindowId> window;
    uint64_t wakeup;
    double at;
    std::optional<platform::Point> origin;
  };
  std::optional<OriginMemo> originMemo_;
  std::map<std::string, int32_t, std::less<>> pidsByBusName_;
  std::map<AtspiAccessible*, std::unique_ptr<ObjectMemo>> memo_;  // keys hold a reference
  uint64_t memoWakeup_ = 0;
  // The last flat read, for the rest of its wake-up (the accessible holds a reference).
  struct LastFlat {
    AtspiAccessible* accessible = nullptr;
    uint64_t wakeup = 0;
    std::shared_ptr<const FlatText> text;
  } lastFlat_;
  double memoStarted_ = 0;
};

}  // namespace wistrel::atspi
