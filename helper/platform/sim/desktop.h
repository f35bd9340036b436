// The simulated desktop: every platform service (accessibility, workspace, screens, pasteboards,
// key events, global monitors) over in-memory state, on the loop's time. It starts no thread and
// reads no clock: an application's delayed reaction and the delivery of a user event to the
// monitors are tasks posted to the loop.
//
// A fresh Desktop is empty (no apps, no elements, no screens) and untrusted. Tests build the world
// with the small builders below; scenario files do it through scenario.h.
//
// Element handles. Every AXElement made here points to an ElementRef: an application (by pid),
// the system-wide element, or one incarnation of a desktop element (by id). Replacing or removing
// an element, or quitting its application, leaves older handles stale: reads on them fail with
// -25202. Attribute values that name another element (ref(), "AXParent", "AXChildren", an app's
// "AXFocusedUIElement") follow that element through replacements: each read hands out a handle to
// the incarnation current at that moment.
//
// Text. An element whose "AXValue" is a string is a text element. Its ranges count UTF-16 code
// units; "AXSelectedText" is derived from "AXValue" and "AXSelectedTextRange" unless the element
// lists it; setting "AXSelectedText" replaces the selected range and leaves the caret after the
// new text; setting "AXValue" puts the caret at the end. A range that splits a surrogate pair
// reads back with U+FFFD in place of the half.
//
// General pasteboard: a list of items, each a list of (flavour, bytes), and its owner: the helper,
// an application (by pid), or a program the desktop does not know. clearContents and restore
// count one change and make the helper the owner; setString writes into the first item only while
// the helper owns the pasteboard (false once another application has written it or a clipboard
// manager took it over). Reading another owner's content (takeSnapshot, readString) takes that
// owner's read delay, in a task on the loop; an owner that cannot give all of its content (slow
// past the helper's patience, stopped, a flavour too large) makes snapshots incomplete, as does a
// change while a snapshot is read. A clipboard manager may run: one that takes over copies the
// content after every change (our transient text too) and offers it as the new owner, which is no
// change of content. Where content lives with its owner (setContentLivesWithOwner), any manager
// keeps what the helper holds when the helper ends (helperEnded), which is otherwise lost.
//
// Key events are recorded, never delivered to monitors. A key-down of 8 (C) or 9 (V) with the
// Command flag makes the frontmost application copy or paste, as a task on the loop (see
// CopyReaction, PasteReaction).
//
// Limits (setLimits, the platform::kLimit names): what this desktop does not allow the helper,
// handed to the helper in Platform::limits and kept by the services, as a desktop without them
// would: with "clipboard" every snapshot comes back incomplete and empty, a read of its text finds
// none, and clearing, writing and restoring it change nothing (other applications still write
// it); with "keys" no event source and no key event can be made; with "selection-watch" no global
// monitor can be installed.
//
// Global input and notifications. By default the desktop is one with global input (every monitor
// can be installed, the pointer is known) and without the two notification sources. It can be
// made one without global input (setGlobalInput): only key monitors, as where applications
// forward their keys to the accessibility bus, or none; the mouse and scroll monitors cannot be
// installed there and mouseLocation answers the origin of the accessibility space, as a desktop
// that does not show the pointer does. With setSelectionNotifications, every change of an
// element's selection (its range or its selected text, whoever made it: a builder, a scenario's
// change, the helper's writes, an application's paste) is notified to the selection observers, one
// posted task per observer, unless there was no selection before and is none after (a caret that
// moves, as GTK and Qt notify nothing then); with setPrimaryNotifications, every mouse-up (the
// user's hand: a release that ends a selection) and every primaryChanged() is notified to the
// primary observers, after the monitors.
//
// Settable attributes. Unless a test says otherwise (settable, ignores), a text element's
// "AXValue", "AXSelectedText" and "AXSelectedTextRange" are settable and nothing else is; an
// attribute the element does not list is unsupported (-25205) for both the set and the question.
//
// Untrusted, every accessibility call that returns an error code fails with -25211; only the two
// trust queries (and handle creation, equality and range-value creation, which make no request)
// work.
//
// Threads: every call on the loop thread. Not copyable; it must outlive the tasks it posts.
//
// One class serves every service; its definitions lie by service, as the X11 backend's do:
// desktop.cpp the model the services share (applications, elements, handles, builders, the call
// record), text_model.cpp the text of elements, and one file per service: accessibility.cpp,
// applications.cpp (Workspace), screens.cpp, clipboard.cpp (Pasteboards), key_events.cpp
// (KeyEvents), input_monitors.cpp (EventMonitors, UserInput, and the notifications).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace wistrel::sim {

using platform::AXElement;
using platform::AXError;
using platform::Point;
using platform::Range;
using platform::Rect;
using platform::Size;
using platform::Value;

// Flavours of the simulated general pasteboard.
inline constexpr std::string_view kPlainTextFlavour = "public.utf8-plain-text";
// Marks content that clipboard managers should not record.
inline constexpr std::string_view kTransientFlavour = "org.nspasteboard.TransientType";
// A flavour that is not text (an image), for content without plain text.
inline constexpr std::string_view kOtherFlavour = "public.png";

// What an element handle denotes.
struct ElementRef {
  enum class Kind { Application, SystemWide, Element };
  const void* desktop = nullptr;  // the Desktop that made it
  Kind kind = Kind::Element;
  int32_t pid = 0;      // Application
  std::string id;       // Element
  uint64_t serial = 0;  // Element incarnation; 0: whichever is current when it is read
};

// Value makers, for attribute values in tests.
Value val(const char* s);
Value val(std::string s);
Value val(int v);
Value val(int64_t v);
Value val(double v);
Value val(bool v);
Value pointValue(double x, double y);
Value sizeValue(double width, double height);
Value rectValue(double x, double y, double width, double height);
Value rangeValue(int64_t location, int64_t length);

// How an application answers Command+C posted while it is frontmost.
struct CopyReaction {
  enum class Kind { Selection, Ignore, Text };
  Kind kind = Kind::Selection;
  std::optional<std::string> text;  // Kind::Text: the text copied; none: a copy without plain text
  double afterMs = 0;

  // Copies the focused element's selected text (nothing when there is none).
  static CopyReaction selection(double afterMs = 0) { return {Kind::Selection, {}, afterMs}; }
  static CopyReaction ignore() { return {Kind::Ignore, {}, 0}; }
  static CopyReaction copies(std::optional<std::string> text, double afterMs = 0) {
    return {Kind::Text, std::move(text), afterMs};
  }
};

// How an application answers Command+V posted while it is frontmost: insert the pasteboard's
// plain text into its focused element's selection, caret after it, or ignore it.
struct PasteReaction {
  bool insert = true;
  double afterMs = 0;

  static PasteReaction inserts(double afterMs = 0) { return {true, afterMs}; }
  static PasteReaction ignore() { return {false, 0}; }
};

// "AXBoundsForRange" computed from the range: (x + start*charWidth, y, length*charWidth, h).
struct BoundsLayout {
  Point origin;
  double charWidth = 0;
  double lineHeight = 0;
};

// A hit-test region, half-open: [x, x+w) x [y, y+h), top-left space. A hit on it finds the
// element, or fails with `error` when that is set.
struct HitRegion {
  Rect rect;
  std::string element;
  AXError error = 0;
};

// A key event as posted.
struct PostedKey {
  uint16_t keyCode = 0;
  bool down = false;
  uint64_t flags = 0;
  int tap = 0;
  bool hadSource = false;
  int32_t frontmostPid = 0;  // the application in front when it was posted, 0 for none
  bool operator==(const PostedKey&) const = default;
};

class Desktop;

// Builds and changes one element. Cheap to copy; it holds the desktop and the element's id.
class ElementBuilder {
 public:
  ElementBuilder(Desktop& desk, std::string id) : desk_(&desk), id_(std::move(id)) {}

  const std::string& id() const { return id_; }
  int32_t pid() const;
  // A handle to the current incarnation.
  AXElement handle() const;
  // A value naming this element, for other elements' attributes.
  Value ref() const;

  ElementBuilder& attr(const std::string& name, Value value);
  // The read of `name` fails with `code`.
  ElementBuilder& fails(const std::string& name, AXError code);
  // The element no longer lists `name`: its reads fail with -25205.
  ElementBuilder& unlist(const std::string& name);
  // A set of `name` returns `code` (0: accepted, the attribute changes). Asked whether `name` is
  // settable, the element says no for -25205 (a read-only attribute), fails for -25202, -25204
  // and -25211 (the element or its application cannot answer), and says yes otherwise.
  ElementBuilder& settable(const std::string& name, AXError code = 0);
  // A set of `name` returns success and changes nothing, and the element says it is settable:
  // an application that takes a write and ignores it.
  ElementBuilder& ignores(const std::string& name);

  ElementBuilder& role(std::string role);
  ElementBuilder& subrole(std::string subrole);
  ElementBuilder& title(std::string title);
  ElementBuilder& value(std::string text);                   // caret stays where it was
  ElementBuilder& select(int64_t location, int64_t length);  // UTF-16 units
  ElementBuilder& position(Point p);
  ElementBuilder& size(Size s);
  ElementBuilder& frame(Rect r);  // position and size
  ElementBuilder& parent(const ElementBuilder& parent);
  ElementBuilder& window(const ElementBuilder& window);
  ElementBuilder& children(const std::vector<ElementBuilder>& children);

  // "AXBoundsForRange" answers `value` (a rectangle, or anything else) for every range.
  ElementBuilder& bounds(Value value);
  ElementBuilder& boundsFail(AXError code);
  ElementBuilder& layout(Point origin, double charWidth, double lineHeight);

  // Adds a hit-test region that finds this element (after the regions already there).
  ElementBuilder& hit(Rect area);
  // Becomes its application's "AXFocusedUIElement" (the application is added if missing).
  ElementBuilder& focus();
  // Replaced by a copy of itself: handles taken before are stale.
  ElementBuilder& replace();

 private:
  Desktop* desk_;
  std::string id_;
};

// Builds and changes one application.
class AppBuilder {
 public:
  AppBuilder(Desktop& desk, int32_t pid) : desk_(&desk), pid_(pid) {}

  int32_t pid() const { return pid_; }
  AXElement handle() const;  // its application element

  AppBuilder& frontmost();
  AppBuilder& bundleId(std::optional<std::string> bundleId);
  AppBuilder& name(std::optional<std::string> name);
  // Forgets attributes, settable codes, reactions and activation delay; keeps its elements.
  AppBuilder& reset();
  AppBuilder& attr(const std::string& name, Value value);  // on the application element
  AppBuilder& fails(const std::string& name, AXError code);
  AppBuilder& settable(const std::string& name, AXError code = 0);
  AppBuilder& focused(const ElementBuilder& element);       // "AXFocusedUIElement"
  AppBuilder& focusedWindow(const ElementBuilder& window);  // "AXFocusedWindow"
  AppBuilder& onCopy(CopyReaction reaction);
  AppBuilder& onPaste(PasteReaction reaction);
  // activate() brings it to the front this long after the call (0: at once).
  AppBuilder& activateAfter(double ms);

  // Elements of this application.
  ElementBuilder element(std::string role = {});
  ElementBuilder textField(std::string text);
  ElementBuilder textArea(std::string text);
  ElementBuilder window(Rect frame, std::string title = {});

 private:
  Desktop* desk_;
  int32_t pid_;
};

// The user's hand: moves the pointer (top-left space) and delivers input events to the installed
// global monitors whose mask covers them, one posted task per monitor, in installation order.
class UserInput {
 public:
  explicit UserInput(Desktop& desk) : desk_(&desk) {}
  void mouseDown(Point p, int64_t clicks = 1, uint64_t flags = 0);
  void mouseUp(Point p, int64_t clicks = 1, uint64_t flags = 0);
  void keyDown(std::optional<std::string> characters, uint64_t flags = 0);
  void keyUp(std::optional<std::string> characters, uint64_t flags = 0);
  void scroll(Point p);
  void move(Point p);  // only moves the pointer

 private:
  Desktop* desk_;
};

class Desktop : public platform::Accessibility,
                public platform::Workspace,
                public platform::Screens,
                public platform::Pasteboards,
                public platform::KeyEvents,
                public platform::EventMonitors {
 public:
  explicit Desktop(platform::Loop& loop);
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Every service, with `streams` and the loop this desktop posts to.
  platform::Platform platform(platform::Streams& streams);
  platform::Loop& loop() { return loop_; }

  // ---- Building the world ----
  // Adds the application, or returns the one with this pid (keeping what it had).
  AppBuilder app(int32_t pid, std::optional<std::string> bundleId = {},
                 std::optional<std::string> name = {});
  bool hasApp(int32_t pid) const;
  // Removes the application and all its elements; it stops being frontmost.
  void quit(int32_t pid);
  // Adds an element with a fresh id, or with `id` (replacing any element of that id).
  ElementBuilder element(int32_t pid, std::string role = {});
  ElementBuilder element(const std::string& id, int32_t pid);
  // An existing element by id (its builder methods do nothing when the id is unknown).
  ElementBuilder find(const std::string& id) { return ElementBuilder(*this, id); }
  bool hasElement(const std::string& id) const;
  void remove(const std::string& id);
  ElementBuilder textField(int32_t pid, std::string text);  // caret at the end
  ElementBuilder textArea(int32_t pid, std::string text);
  ElementBuilder window(int32_t pid, Rect frame, std::string title = {});
  // Values naming an element (by id) or an application element, for attributes.
  Value ref(const std::string& id) const;
  Value refs(const std::vector<std::string>& ids) const;
  Value appRef(int32_t pid) const;
  AXElement handleOf(const std::string& id) const;  // the current incarnation
  AXElement appHandle(int32_t pid) const;

  void setTrusted(bool trusted) { trusted_ = trusted; }
  // Whether the prompt of isProcessTrustedWithPrompt grants the permission (right after the call).
  void setGrantOnPrompt(bool grant) { grantOnPrompt_ = grant; }
  // False when `pid` names no application.
  bool setFrontmost(std::optional<int32_t> pid);
  std::optional<int32_t> frontmostPid() const { return frontmost_; }
  void setScreens(std::vector<Rect> frames) { screens_ = std::move(frames); }  // event-system
  void setPointer(Point p) { pointer_ = p; }                                   // top-left space
  Point pointer() const { return pointer_; }
  void addHitRegion(HitRegion region) { hitRegions_.push_back(std::move(region)); }
  void setHitRegions(std::vector<HitRegion> regions) { hitRegions_ = std::move(regions); }
  UserInput user() { return UserInput(*this); }

  // Another application writes the general pasteboard: one change. `by`: the application that
  // wrote it; none for a program the desktop does not know.
  void setPasteboard(std::optional<std::string> text, bool other = false,
                     std::optional<int32_t> by = {});
  void setPasteboardItems(std::vector<platform::PasteboardItem> items,
                          std::optional<int32_t> by = {});
  // How the current owner answers reads of its content, until the next write: after `delayMs`,
  // and, unless `whole`, not all of it.
  void setPasteboardOwnerReads(double delayMs, bool whole);
  // A clipboard manager runs (or none with nullopt); `takesOver`: it takes over every change.
  void setClipboardManager(std::optional<int32_t> pid, bool takesOver);
  // Whether content lives with the program that put it there (as on X), rather than with the
  // pasteboard service (the default).
  void setContentLivesWithOwner(bool lives) { contentLivesWithOwner_ = lives; }
  // Every write of the helper's fails (the desktop refuses to make it the owner), while reads and
  // snapshots go on working.
  void failPasteboardWrites(bool fail) { failPasteboardWrites_ = fail; }
  // The helper's process has ended. When content lives with its owner, what the helper held goes
  // to a running manager, or is lost.
  void helperEnded();
  void setChangeCount(int64_t count) { changeCount_ = count; }
  // A drag puts data on the drag pasteboard: one change.
  void drag() { ++dragChangeCount_; }
  void setDragChangeCount(int64_t count) { dragChangeCount_ = count; }

  // What this desktop does not allow the helper (see above). Platform::limits is the list as it
  // was when platform() was called.
  void setLimits(std::vector<std::string> limits) { limits_ = std::move(limits); }
  const std::vector<std::string>& limits() const { return limits_; }

  // Which global monitors can be installed (see above).
  enum class GlobalInput { All, Keys, None };
  void setGlobalInput(GlobalInput input) { globalInput_ = input; }
  // Whether the desktop has the selection-changed and the primary-selection notifications.
  void setSelectionNotifications(bool on) { selectionNotifications_ = on; }
  void setPrimaryNotifications(bool on) { primaryNotifications_ = on; }
  // An application takes the primary selection (as after a selection made with the keyboard).
  void primaryChanged();

  // ---- Fault knobs ----
  void failEventSource(bool fail) { failSource_ = fail; }
  // Creating the key event (keyCode, down) fails; `down` none: both directions.
  void failKeyEvent(uint16_t keyCode, std::optional<bool> down = {});
  // Installing a monitor whose mask meets `mask` fails.
  void failMonitors(uint64_t mask) { failMonitorMask_ |= mask; }
  void failRangeValues(bool fail) { failRangeValues_ = fail; }

  // ---- What happened ----
  // Uncounted inspection of element text.
  std::optional<std::string> textOf(const std::string& id) const;
  std::optional<Range> selectionOf(const std::string& id) const;
  std::optional<std::string> selectedTextOf(const std::string& id) const;  // listed or derived
  std::optional<std::string> pasteboardText() const;
  bool pasteboardHasOther() const;  // a flavour that is neither plain text nor the transient mark
  bool pasteboardTransient() const;
  int64_t pasteboardChangeCount() const { return changeCount_; }
  const std::vector<platform::PasteboardItem>& pasteboardItems() const { return items_; }
  // The owner of the general pasteboard: an application's pid, or none (the helper, nobody, an
  // unknown program); pasteboardOurs: the helper.
  std::optional<int32_t> pasteboardOwner() const { return owner_; }
  bool pasteboardOurs() const { return pasteboardOurs_; }
  int64_t dragCount() const { return dragChangeCount_; }
  bool trusted() const { return trusted_; }
  int prompts() const { return prompts_; }
  bool accessoryPolicySet() const { return accessoryPolicy_; }
  const std::vector<PostedKey>& postedKeys() const { return postedKeys_; }
  const std::vector<int32_t>& activations() const { return activations_; }
  // Pids whose application element had "AXManualAccessibility" set, accepted or not, in order.
  const std::vector<int32_t>& manualAccessibility() const { return manualAccessibility_; }
  // Masks of the installed monitors, in installation order.
  std::vector<uint64_t> monitorMasks() const;
  // How many selection and primary observers are installed.
  size_t selectionObservers() const { return selectionObservers_.size(); }
  size_t primaryObservers() const { return primaryObservers_.size(); }

  // Calls the helper made, by operation ("copyAttributeValue:AXRole", "setString", ...).
  const std::map<std::string, int64_t, std::less<>>& callCounts() const { return calls_; }
  int64_t callCount(std::string_view operation) const;
  int64_t totalCalls() const;
  void resetCallCounts() { calls_.clear(); }
  // Runs at every call the helper makes, as it is counted: what a call costs (a test makes it
  // spend virtual time, as a slow application would).
  void setCallCost(std::function<void()> cost) { callCost_ = std::move(cost); }
  // Forgets everything recorded so far (calls, posted keys, activations), so that a long run
  // keeps only what it still needs.
  void forgetRecords() {
    calls_.clear();
    postedKeys_.clear();
    activations_.clear();
    manualAccessibility_.clear();
  }

  // ---- platform::Accessibility ----
  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  AXElement createApplication(int32_t pid) override;
  AXElement createSystemWide() override;
  AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                             Value& out) override;
  AXError copyParameterizedAttributeValue(const AXElement& element, const std::string& attribute,
                                          const Value& parameter, Value& out) override;
  AXError copyElementAtPosition(const AXElement& systemWide, float x, float y,
                                AXElement& out) override;
  AXError setAttributeValue(const AXElement& element, const std::string& attribute,
                            const Value& value) override;
  AXError isAttributeSettable(const AXElement& element, const std::string& attribute,
                              bool& settable) override;
  AXError getPid(const AXElement& element, int32_t& pid) override;
  bool equal(const AXElement& a, const AXElement& b) override;
  std::optional<Value> createRangeValue(int64_t location, int64_t length) override;
  std::optional<platform::ObserverToken> addSelectionObserver(
      platform::SelectionChangeHandler handler) override;
  void removeSelectionObserver(platform::ObserverToken token) override;

  // ---- platform::Workspace ----
  std::optional<platform::RunningApp> frontmostApplication() override;
  std::optional<platform::RunningApp> runningApplication(int32_t pid) override;
  void activate(int32_t pid) override;
  void setAccessoryActivationPolicy() override;

  // ---- platform::Screens ----
  std::vector<Rect> frames() override;

  // ---- platform::Pasteboards ----
  int64_t changeCount() override;
  void readString(std::function<void(std::optional<std::string>)> done) override;
  std::optional<int32_t> ownerPid() override;
  int64_t clearContents() override;
  bool setString(const std::string& text, bool transient) override;
  void takeSnapshot(std::function<void(platform::PasteboardSnapshot)> done) override;
  int64_t restore(const platform::PasteboardSnapshot& snapshot) override;
  int64_t dragChangeCount() override;
  std::optional<platform::ObserverToken> addPrimaryObserver(std::function<void()> handler) override;
  void removePrimaryObserver(platform::ObserverToken token) override;

  // ---- platform::KeyEvents ----
  std::optional<platform::EventSource> createSource(int stateId) override;
  std::optional<platform::KeyEvent> createKeyboardEvent(const platform::EventSource* source,
                                                        uint16_t keyCode, bool keyDown) override;
  void setFlags(platform::KeyEvent& event, uint64_t flags) override;
  void post(int tap, const platform::KeyEvent& event) override;

  // ---- platform::EventMonitors ----
  std::optional<platform::MonitorToken> addGlobalMonitor(uint64_t mask,
                                                         platform::MonitorHandler handler) override;
  void removeMonitor(platform::MonitorToken token) override;
  Point mouseLocation() override;

 private:
  friend class ElementBuilder;
  friend class AppBuilder;
  friend class UserInput;

  // An attribute: a value, or a read that fails with `error`.
  struct Attr {
    Value value;
    AXError error = 0;
  };
  using Attrs = std::map<std::string, Attr, std::less<>>;
  using Settable = std::map<std::string, AXError, std::less<>>;
  struct ElementState {
    int32_t pid = 0;
    uint64_t serial = 0;
    Attrs attrs;
    Settable settable;
    std::set<std::string, std::less<>> ignored;  // sets that succeed and change nothing
    std::optional<std::variant<Attr, BoundsLayout>> bounds;
  };
  struct AppState {
    int32_t pid = 0;
    std::optional<std::string> bundleId;
    std::optional<std::string> name;
    Attrs attrs;
    Settable settable;
    CopyReaction onCopy;
    PasteReaction onPaste;
    double activateAfterMs = 0;
  };
  struct Monitor {
    platform::MonitorToken token = 0;
    uint64_t mask = 0;
    platform::MonitorHandler handler;
  };
  // What a selection observer is told of: an element's selected range and text.
  struct SelectionState {
    std::optional<Range> range;
    std::optional<std::string> text;
    bool operator==(const SelectionState&) const = default;
    bool selected() const { return (range && range->length != 0) || (text && !text->empty()); }
  };
  // What a handle resolves to; `error` is set when it denotes nothing readable.
  struct Target {
    AppState* app = nullptr;
    ElementState* element = nullptr;
    bool systemWide = false;
    AXError error = 0;
  };

  void count(std::string_view operation);
  void count(std::string_view operation, std::string_view attribute);
  AXElement makeHandle(ElementRef ref) const;
  Target resolve(const AXElement& element);
  Value materialize(const Value& stored) const;
  ElementState* addElement(const std::string& id, int32_t pid);
  std::string freshId();
  AppState* appFor(int32_t pid);
  const ElementState* findElement(const std::string& id) const;
  ElementState* findElement(const std::string& id);

  // An element whose "AXValue" reads as a string.
  static bool isTextElement(const ElementState& element);
  AXError readSelectedText(const ElementState& element, Value& out) const;
  AXError setText(ElementState& element, const std::string& attribute, const Value& value);
  // Replaces the selection with `text`, caret after it. `strict`: refuse a range outside the text
  // (-25201); otherwise hold it to the text.
  AXError replaceSelection(ElementState& element, const std::string& text, bool strict);
  // The id of the application's focused element, when that names a current element.
  std::optional<std::string> focusedIdOf(AppState& app);

  bool limited(std::string_view limit) const;
  // Runs `change` on element `id`; when its selection changed and selection observers listen,
  // notifies them. Without observers it only runs `change`.
  void changeElement(const std::string& id, const std::function<void()>& change);
  SelectionState selectionState(const ElementState& element) const;
  void notifyPrimary();
  void writePasteboard(std::vector<platform::PasteboardItem> items, bool ours,
                       std::optional<int32_t> by);
  void reactToKey(const PostedKey& key);
  void deliver(platform::MonitorEvent event, uint64_t mask);

  platform::Loop& loop_;
  std::function<void()> callCost_;
  std::map<int32_t, AppState> apps_;
  std::map<std::string, ElementState, std::less<>> elements_;
  std::vector<HitRegion> hitRegions_;
  uint64_t nextSerial_ = 1;
  uint64_t nextId_ = 1;
  std::optional<int32_t> frontmost_;
  bool trusted_ = false;
  bool grantOnPrompt_ = false;
  int prompts_ = 0;
  bool accessoryPolicy_ = false;
  std::vector<Rect> screens_;
  Point pointer_;

  std::vector<platform::PasteboardItem> items_;
  int64_t changeCount_ = 0;
  bool pasteboardOurs_ = false;  // we cleared it last: setString may write
  std::optional<int32_t> owner_;
  double ownerReadDelayMs_ = 0;
  bool ownerGivesWhole_ = true;
  std::optional<int32_t> managerPid_;
  bool managerTakesOver_ = false;
  bool contentLivesWithOwner_ = false;
  bool failPasteboardWrites_ = false;
  int64_t dragChangeCount_ = 0;

  std::vector<std::string> limits_;
  bool failSource_ = false;
  std::vector<std::pair<uint16_t, std::optional<bool>>> failKeyEvents_;
  uint64_t failMonitorMask_ = 0;
  bool failRangeValues_ = false;

  std::vector<PostedKey> postedKeys_;
  std::vector<int32_t> activations_;
  std::vector<int32_t> manualAccessibility_;
  std::vector<Monitor> monitors_;
  platform::MonitorToken nextToken_ = 1;
  GlobalInput globalInput_ = GlobalInput::All;
  bool selectionNotifications_ = false;
  bool primaryNotifications_ = false;
  std::map<platform::ObserverToken, platform::SelectionChangeHandler> selectionObservers_;
  std::map<platform::ObserverToken, std::function<void()>> primaryObservers_;
  platform::ObserverToken nextObserver_ = 1;
  std::map<std::string, int64_t, std::less<>> calls_;
};

}  // namespace wistrel::sim
