// The one interface between the helper's logic and the desktop it runs on.
//
// Every service the helper needs from the operating system (accessibility, running applications,
// screens, pasteboards, synthetic key events, global input monitors, the main loop and its clock,
// and the standard streams) is an abstract class here. A backend (the simulated desktop, or a real
// desktop backend) implements them and only moves raw values: every type test and conversion
// lives in the helper's own code.
//
// Threads: every call is made on the loop thread, except Loop::post and Loop::terminate, which any
// thread may call.
// Units: geometry is in points; text ranges count UTF-16 code units, as the accessibility service
// reports them.
//
// Two notification sources have a default implementation that reports them unavailable
// (Accessibility::addSelectionObserver, Pasteboards::addPrimaryObserver): a backend overrides
// them only where its desktop delivers them.
//
// Rules every backend keeps, so that the helper's code never runs where it does not expect to:
// - A platform call never calls back into the helper. What a backend learns from the desktop
//   (input events, notifications, even those that arrive while it waits for a reply inside a call)
//   it posts to the loop; monitor handlers and tasks run only as loop tasks.
// - No monitor or observer handler starts after the removal of its token, no delayed task after its
//   WorkItem::cancel, no timer firing after its Timer::cancel, even when the event or deadline
//   came before.
// - Loop::terminate from any thread wakes a loop that is waiting; nothing runs after the task
//   that is running when it is called.
// - A call that waits on another process waits a short, bounded time, then fails as that process
//   being absent would.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wistrel::platform {

// Accessibility error codes; 0 is success, every other value a failure.
using AXError = int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorActionUnsupported = -25206;
inline constexpr AXError kAXErrorNotImplemented = -25208;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;
inline constexpr AXError kAXErrorParameterizedAttributeUnsupported = -25213;

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect&) const = default;  // exact, component by component
};
// A text range: location and length in the element's text units (UTF-16 code units).
struct Range {
  int64_t location = 0;
  int64_t length = 0;
  bool operator==(const Range&) const = default;
};

// Type codes of typed accessibility values.
enum class AXValueType : int { Point = 1, Size = 2, Rect = 3, Range = 4 };

// A typed accessibility value. The alternative index + 1 is its type code, so extracting it with
// the wrong type fails, as on the real platform.
struct AXValue {
  std::variant<Point, Size, Rect, Range> data;
  AXValueType type() const { return static_cast<AXValueType>(data.index() + 1); }
};

// An accessibility element: an opaque, reference-counted handle. Copying retains, destruction
// releases. A default-constructed handle denotes no element. What the handle points to belongs
// to the backend that made it; compare elements with Accessibility::equal, not by address.
class AXElement {
 public:
  AXElement() = default;
  explicit AXElement(std::shared_ptr<const void> handle) : handle_(std::move(handle)) {}
  explicit operator bool() const { return handle_ != nullptr; }
  // For the backend that created the handle.
  template <class T>
  std::shared_ptr<const T> as() const {
    return std::static_pointer_cast<const T>(handle_);
  }

 private:
  std::shared_ptr<const void> handle_;
};

// A value returned by an attribute read, or passed to an attribute set.
// A boolean is a number object on the real platform: readers that accept numbers accept it too.
struct Value;
using ValueList = std::vector<Value>;
struct Missing {
  bool operator==(const Missing&) const = default;
};
struct Value {
  std::variant<Missing, std::string, int64_t, double, bool, AXElement, ValueList, AXValue> v;

  bool isMissing() const { return std::holds_alternative<Missing>(v); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v);
  }
};

// A selected-text-changed notification: an application says that the selection in one of its
// elements changed (was made, extended, moved or emptied), by whatever means: the user's mouse or
// keys, the application itself, an accessibility client (the helper included).
struct SelectionChange {
  AXElement element;  // the element whose selection changed
  int32_t pid = 0;    // its application
};
using ObserverToken = uint64_t;
using SelectionChangeHandler = std::function<void(const SelectionChange&)>;

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual bool isProcessTrusted() = 0;
  // Asks with the prompt option set: an untrusted process makes the system ask the user.
  virtual bool isProcessTrustedWithPrompt() = 0;
  virtual AXElement createApplication(int32_t pid) = 0;
  virtual AXElement createSystemWide() = 0;
  // On success `out` holds an owned value, which may still be Missing.
  virtual AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                                     Value& out) = 0;
  virtual AXError copyParameterizedAttributeValue(const AXElement& element,
                                                  const std::string& attribute,
                                                  const Value& parameter, Value& out) = 0;
  // Hit-test in the accessibility space (top-left origin); coordinates are 32-bit floats.
  virtual AXError copyElementAtPosition(const AXElement& systemWide, float x, float y,
                                        AXElement& out) = 0;
  virtual AXError setAttributeValue(const AXElement& element, const std::string& attribute,
                                    const Value& value) = 0;
  // Whether the element lets its attribute be set: on success `settable` holds the answer (false
  // for a read-only text, a terminal's output or a label's "AXValue"). An attribute the element
  // does not have fails with -25205.
  virtual AXError isAttributeSettable(const AXElement& element, const std::string& attribute,
                                      bool& settable) = 0;
  // `pid` is left as the caller preset it when the call fails.
  virtual AXError getPid(const AXElement& element, int32_t& pid) = 0;
  // True when both handles denote the same element.
  virtual bool equal(const AXElement& a, const AXElement& b) = 0;
  // A typed range value, or none when the platform cannot make one.
  virtual std::optional<Value> createRangeValue(int64_t location, int64_t length) = 0;

  // Observes the selected-text-changed notification of every application, from now until
  // removeSelectionObserver, and hands each one to `handler` as a loop task, in the order the
  // applications sent them. None when the desktop has no such notification: the default, which
  // a backend whose desktop has it overrides. (Where the service is per application, the backend
  // observes each running application and each one that starts.) Nothing is filtered: the
  // helper's own process and its own writes are notified too.
  virtual std::optional<ObserverToken> addSelectionObserver(SelectionChangeHandler handler) {
    (void)handler;
    return std::nullopt;
  }
  virtual void removeSelectionObserver(ObserverToken token) { (void)token; }
};

struct RunningApp {
  int32_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> localizedName;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  virtual std::optional<RunningApp> runningApplication(int32_t pid) = 0;
  // Brings the application to the front (empty option set). Does nothing for an unknown pid.
  virtual void activate(int32_t pid) = 0;
  // The helper runs as an accessory: no Dock icon, no menu bar of its own.
  virtual void setAccessoryActivationPolicy() = 0;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // Frames of the screens in the event-system space; the first is the primary screen.
  virtual std::vector<Rect> frames() = 0;
};

// One item of a pasteboard: its flavours, each a type identifier with its bytes.
struct PasteboardItem {
  std::vector<std::pair<std::string, std::string>> flavours;
  bool operator==(const PasteboardItem&) const = default;
};
// The whole content of a pasteboard, every item and every flavour.
struct PasteboardSnapshot {
  std::vector<PasteboardItem> items;
  // False when some of the content could not be read: its owner did not answer in time, a
  // flavour was too large to keep, or the content changed while it was read. An incomplete
  // snapshot is never restored over anything.
  bool complete = true;
  bool operator==(const PasteboardSnapshot&) const = default;
};

// The general pasteboard (the clipboard) and the drag pasteboard.
//
// Content may live in another program (on X, with the application that copied it): every read of
// it waits on that program, so reads are asynchronous. Their handlers run later, as loop tasks,
// never from within the call; each runs exactly once, also when the owner never answers (then
// after a short, bounded time, with what could be read, marked incomplete).
class Pasteboards {
 public:
  virtual ~Pasteboards() = default;
  // General pasteboard. Each change of its content is one change; a clipboard manager taking
  // over content we put there, unchanged, is not a change.
  virtual int64_t changeCount() = 0;
  // Its plain text, or none, to `done`.
  virtual void readString(std::function<void(std::optional<std::string>)> done) = 0;
  // The process that made the current content, when the platform can tell; none for our own.
  virtual std::optional<int32_t> ownerPid() = 0;
  // Empties it of every item; returns the new change count.
  virtual int64_t clearContents() = 0;
  // Puts text on it as plain text (after clearContents). With `transient` the text also carries
  // the mark that tells clipboard managers to skip it.
  virtual bool setString(const std::string& text, bool transient) = 0;
  // The whole content, to `done`: complete, or marked incomplete.
  virtual void takeSnapshot(std::function<void(PasteboardSnapshot)> done) = 0;
  // Clears the pasteboard and writes the snapshot's items back; returns the new change count.
  // An incomplete snapshot is not written: nothing changes.
  virtual int64_t restore(const PasteboardSnapshot& snapshot) = 0;
  // Drag pasteboard.
  virtual int64_t dragChangeCount() = 0;

  // The primary selection (X and Wayland: the text an application offers for middle-click
  // pasting as soon as the user has selected it). Calls `handler`, as a loop task, each time
  // another owner takes it or its owner offers new content, from now until
  // removePrimaryObserver. It tells no more than that: not who, not what, not why. Measured on
  // Wayland, GTK 3 and Qt 5 applications take it about 1 ms after the mouse button release that
  // ends a selection, and a few ms after a selection made with the keyboard; the selection watch
  // takes it as the hint that a pointer gesture has just ended where no global mouse input
  // tells so. None when the desktop has no primary selection or does not tell its changes (the
  // default, which a backend whose desktop tells them overrides).
  virtual std::optional<ObserverToken> addPrimaryObserver(std::function<void()> handler) {
    (void)handler;
    return std::nullopt;
  }
  virtual void removePrimaryObserver(ObserverToken token) { (void)token; }
};

// Opaque handles of the keyboard-event service.
struct EventSource {
  std::shared_ptr<void> handle;
};
struct KeyEvent {
  std::shared_ptr<void> handle;
};

inline constexpr uint64_t kEventFlagMaskShift = 0x20000;
inline constexpr uint64_t kEventFlagMaskControl = 0x40000;
inline constexpr uint64_t kEventFlagMaskAlternate = 0x80000;
inline constexpr uint64_t kEventFlagMaskCommand = 0x100000;

class KeyEvents {
 public:
  virtual ~KeyEvents() = default;
  // stateId 0: the combined session state.
  virtual std::optional<EventSource> createSource(int stateId) = 0;
  // `source` may be null: the event is then made without a source.
  virtual std::optional<KeyEvent> createKeyboardEvent(const EventSource* source, uint16_t keyCode,
                                                      bool keyDown) = 0;
  // The event carries exactly this mask afterwards.
  virtual void setFlags(KeyEvent& event, uint64_t flags) = 0;
  // tap 0: the HID event tap.
  virtual void post(int tap, const KeyEvent& event) = 0;
};

enum class EventType { LeftMouseDown, LeftMouseUp, KeyDown, KeyUp, ScrollWheel };
inline constexpr uint64_t kEventMaskLeftMouseDown = 1ull << 1;
inline constexpr uint64_t kEventMaskLeftMouseUp = 1ull << 2;
inline constexpr uint64_t kEventMaskKeyDown = 1ull << 10;
inline constexpr uint64_t kEventMaskKeyUp = 1ull << 11;
inline constexpr uint64_t kEventMaskScrollWheel = 1ull << 22;

// What a global monitor sees of an input event. The location is not carried: handlers read the
// pointer themselves.
struct MonitorEvent {
  EventType type = EventType::LeftMouseDown;
  int64_t clickCount = 0;
  uint64_t modifierFlags = 0;
  std::optional<std::string> charactersIgnoringModifiers;
};

using MonitorToken = uint64_t;
using MonitorHandler = std::function<void(const MonitorEvent&)>;

class EventMonitors {
 public:
  virtual ~EventMonitors() = default;
  // Handlers run on the loop thread. None when no monitor could be installed.
  virtual std::optional<MonitorToken> addGlobalMonitor(uint64_t mask, MonitorHandler handler) = 0;
  virtual void removeMonitor(MonitorToken token) = 0;
  // The pointer, in the event-system space (bottom-left origin, y upward).
  virtual Point mouseLocation() = 0;
};

// A task scheduled for later. Cancelling it before it starts means it never runs.
class WorkItem {
 public:
  WorkItem() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { cancelled_->store(true); }
  bool isCancelled() const { return cancelled_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// A repeating timer. After cancel() no further firing begins.
class Timer {
 public:
  Timer() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { cancelled_->store(true); }
  bool isCancelled() const { return cancelled_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

using Task = std::function<void()>;

// About 31 years: longer intervals are held at this, so deadlines never overflow.
inline constexpr int64_t kMaxTimerIntervalMs = 1'000'000'000'000;

// The main queue and its clock. Tasks run one at a time on the loop thread, in posting order;
// among delayed tasks, earlier deadlines first, ties in posting order.
class Loop {
 public:
  virtual ~Loop() = default;
  // Any thread may call post and terminate.
  virtual void post(Task task) = 0;
  virtual WorkItem postAfter(double seconds, Task task) = 0;
  // First firing as soon as possible, then every interval (leeway 0); a handler that runs past
  // the next firing's time is followed by one whole interval after it returns, never by a firing
  // at once. Intervals past kMaxTimerIntervalMs are held at it.
  virtual Timer startTimer(int64_t intervalMs, Task handler) = 0;
  // Monotonic time in seconds.
  virtual double now() = 0;
  // Ends the loop: no task, delayed task or timer firing runs after the current one.
  virtual void terminate() = 0;
};

// The helper's standard output and standard error. Each call is one write of one whole line.
class Streams {
 public:
  virtual ~Streams() = default;
  virtual void writeStdout(std::string_view bytes) = 0;
  virtual void writeStderr(std::string_view bytes) = 0;
};

// What a desktop does not allow the helper, as Platform::limits names it.
// No access to the clipboard: nothing on it can be read, kept or written.
inline constexpr std::string_view kLimitClipboard = "clipboard";
// No synthetic keys can be sent: KeyEvents makes no events.
inline constexpr std::string_view kLimitKeys = "keys";
// No global pointer input and no sign of a pointer gesture's end: EventMonitors installs no mouse
// monitor (key monitors at most), and nothing tells where a drag ended.
inline constexpr std::string_view kLimitSelectionWatch = "selection-watch";

// Every service, gathered once at start-up and handed to the helper.
struct Platform {
  Accessibility& ax;
  Workspace& workspace;
  Screens& screens;
  Pasteboards& pasteboards;
  KeyEvents& keys;
  EventMonitors& monitors;
  Loop& loop;
  Streams& streams;
  // What the desktop does not allow the helper (the kLimit names above), as the backend found it
  // at start; empty where everything is allowed. It only informs the host: the services fail as
  // the desktop makes them fail, whatever the list says.
  std::vector<std::string> limits = {};
};

}  // namespace wistrel::platform
