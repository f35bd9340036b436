#include "platform/x11/clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/atspi/text_units.h"
#include "platform/x11/client_pid.h"

namespace wistrel::x11 {

namespace {

using platform::PasteboardItem;
using platform::PasteboardSnapshot;

// A reading's window is destroyed this long after the reading ended: an owner's late answer to
// it finds the window still there (some owners die of an error otherwise), and we drop it.
constexpr auto kRetiredWindowLife = std::chrono::seconds(30);
// How long a clipboard manager may take to copy our content when we leave.
constexpr int kHandOverBudgetMs = 4 * kReplyTimeoutMs;

// Targets that are requests about the selection, not content: never read as data, never saved.
bool isMetaTarget(std::string_view name) {
  static const std::set<std::string_view> meta = {"TARGETS",
                                                  "MULTIPLE",
                                                  "TIMESTAMP",
                                                  "SAVE_TARGETS",
                                                  "DELETE",
                                                  "INSERT_SELECTION",
                                                  "INSERT_PROPERTY",
                                                  "LENGTH",
                                                  "LIST_LENGTH",
                                                  "CLIENT_WINDOW",
                                                  "HOST_NAME",
                                                  "IP_ADDRESS",
                                                  "OWNER_OS",
                                                  "PROCESS",
                                                  "TASK",
                                                  "USER",
                                                  "NAME",
                                                  "CLASS"};
  return name.empty() || meta.contains(name);
}

// Types whose values name server resources of the owner, which die with it.
bool isResourceType(std::string_view name) {
  return name == "PIXMAP" || name == "DRAWABLE" || name == "WINDOW" || name == "BITMAP" ||
         name == "COLORMAP";
}

// One code point of UTF-8 at `at`; its length, or 0 where no well-formed sequence starts.
size_t decodeUtf8(std::string_view text, size_t at, char32_t& codePoint) {
  utf8proc_int32_t value = -1;
  utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                       static_cast<utf8proc_ssize_t>(text.size() - at), &value);
  if (length <= 0 || value < 0) return 0;
  codePoint = static_cast<char32_t>(value);
  return static_cast<size_t>(length);
}

// Text as others send it may not be well-formed: each byte that starts no well-formed sequence
// becomes U+FFFD.
std::string wellFormedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    size_t length = decodeUtf8(bytes, i, c);
    if (length == 0) {
      atspi::appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

// STRING is ISO 8859-1.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) atspi::appendUtf8(out, c);
  return out;
}

std::string utf8ToLatin1(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t length = decodeUtf8(text, i, c);
    out += length != 0 && c < 0x100 ? static_cast<char>(c) : '?';
    i += length != 0 ? length : 1;
  }
  return out;
}

std::string packAtoms(const std::vector<Atom>& atoms) {
  std::string bytes(atoms.size() * 4, '\0');
  for (size_t i = 0; i < atoms.size(); ++i) {
    auto value = static_cast<uint32_t>(atoms[i]);
    std::memcpy(bytes.data() + i * 4, &value, 4);
  }
  return bytes;
}

std::vector<Atom> unpackAtoms(std::string_view bytes) {
  std::vector<Atom> atoms(bytes.size() / 4);
  for (size_t i = 0; i < atoms.size(); ++i) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + i * 4, 4);
    atoms[i] = value;
  }
  return atoms;
}

XFixesSelectionNotifyEvent asFixesNotice(const XEvent& event) {
  XFixesSelectionNotifyEvent notice;
  std::memcpy(&notice, &event, sizeof notice);
  return notice;
}

std::string holdKey(Window owner) { return "x11-selection-owner:" + std::to_string(owner); }

}  // namespace

Clipboard::Clipboard(Connection& connection, atspi::Holds& holds, platform::Loop& loop)
    : connection_(connection),
      holds_(holds),
      loop_(loop),
      alive_(std::make_shared<Clipboard*>(this)),
      transfers_(connection) {
  Display* display = connection_.display();
  if (display == nullptr) return;
  clipboard_ = connection_.atom("CLIPBOARD");
  xdnd_ = connection_.atom("XdndSelection");
  targets_ = connection_.atom("TARGETS");
  multiple_ = connection_.atom("MULTIPLE");
  timestamp_ = connection_.atom("TIMESTAMP");
  atomPair_ = connection_.atom("ATOM_PAIR");
  utf8_ = connection_.atom("UTF8_STRING");
  plainUtf8_ = connection_.atom("text/plain;charset=utf-8");
  text_ = connection_.atom("TEXT");
  readProperty_ = connection_.atom("WISTREL_SELECTION");
  createWindows();
  int errorBase = 0;
  if (XFixesQueryExtension(display, &fixesEventBase_, &errorBase)) {
    unsigned long mask = XFixesSetSelectionOwnerNotifyMask |
                         XFixesSelectionWindowDestroyNotifyMask |
                         XFixesSelectionClientCloseNotifyMask;
    XFixesSelectSelectionInput(display, window_, clipboard_, mask);
    XFixesSelectSelectionInput(display, window_, xdnd_, mask);
  } else {
    fixesEventBase_ = -1;
  }
  XFlush(display);
  std::weak_ptr<Clipboard*> alive = alive_;
  connection_.addXListener([alive](const XEvent& event) {
    if (auto self = alive.lock()) (*self)->onEvent(event);
  });
}

Clipboard::~Clipboard() {
  handOverToManager();
  if (Display* display = connection_.display()) {
    if (window_ != None) XDestroyWindow(display, window_);
    for (const auto& reading : readings_) XDestroyWindow(display, reading->requestor);
    for (const auto& [window, since] : retired_) XDestroyWindow(display, window);
    XFlush(display);
  }
}

void Clipboard::createWindows() {
  Display* display = connection_.display();
  Window root = connection_.root();
  if (window_ == None) window_ = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
}

// ---- Events ----

bool Clipboard::isCountEvent(const XEvent& event) const {
  if (fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesSelectionNotify) {
    return asFixesNotice(event).window == window_;
  }
  return event.type == SelectionClear && event.xselectionclear.window == window_ &&
         event.xselectionclear.selection == clipboard_;
}

bool Clipboard::concernsUs(const XEvent& event) const {
  switch (event.type) {
    case SelectionRequest:
      return event.xselectionrequest.owner == window_;
    case SelectionNotify:
      return event.xselection.requestor == window_ ||
             std::any_of(readings_.begin(), readings_.end(),
                         [&](const auto& r) { return r->requestor == event.xselection.requestor; });
    case PropertyNotify:
      return transfers_.involves(event.xproperty.window) ||
             std::any_of(readings_.begin(), readings_.end(),
                         [&](const auto& r) { return r->requestor == event.xproperty.window; });
    default:
      return isCountEvent(event);
  }
}

void Clipboard::onEvent(const XEvent& event) {
  if (!concernsUs(event)) return;
  if (isCountEvent(event)) {
    onCountEvent(event);
  } else if (event.type == SelectionRequest) {
    serve(event.xselectionrequest);
  } else if (event.type == SelectionNotify && event.xselection.requestor == window_) {
    if (event.xselection.selection == connection_.atom("CLIPBOARD_MANAGER")) saveRequested_ = false;
  } else if (event.type == SelectionNotify) {
    Reading* reading = readingFor(event.xselection.requestor);
    if (reading != nullptr && event.xselection.target == reading->target &&
        event.xselection.selection == clipboard_ && !reading->incremental) {
      onAnswer(*reading, event.xselection);
    }
  } else if (event.type == PropertyNotify) {
    Reading* reading = readingFor(event.xproperty.window);
    if (reading == nullptr) {
      transfers_.onPropertyNotify(event.xproperty);
    } else if (reading->incremental && event.xproperty.atom == readProperty_ &&
               event.xproperty.state == PropertyNewValue) {
      onPart(*reading);
    }
  }
  transfers_.dropStale();
}

// Notices arrive in the order the server made the changes. While we wait for the notice of our
// own change, every other notice is of an older change: it counts, but ours replaced it.
void Clipboard::onCountEvent(const XEvent& event) {
  if (event.type == SelectionClear) {
    if (awaitingOwnNotice_) return;
    if (owned_ && fixesEventBase_ < 0) ++count_;  // without notices, the only sign of a change
    owned_ = false;
    return;
  }
  XFixesSelectionNotifyEvent notice = asFixesNotice(event);
  if (notice.selection == xdnd_) {
    ++dragCount_;
    return;
  }
  if (notice.selection != clipboard_) return;
  if (awaitingOwnNotice_) {
    if (notice.subtype == XFixesSetSelectionOwnerNotify && notice.owner == window_) {
      awaitingOwnNotice_ = false;
      ownedSince_ = notice.selection_timestamp;
    } else {
      ++count_;
    }
    return;
  }
  if (notice.owner == window_) return;  // ours, counted when we made it
  owned_ = false;
  if (notice.subtype == XFixesSetSelectionOwnerNotify && isManagerWindow(notice.owner)) return;
  ++count_;
  contentOwner_ = notice.owner;
}

bool Clipboard::isManagerWindow(Window window) {
  Display* display = connection_.display();
  if (display == nullptr || window == None) return false;
  Window manager = XGetSelectionOwner(display, connection_.atom("CLIPBOARD_MANAGER"));
  if (manager == None) return false;
  if (manager == window) return true;
  auto managerPid = clientPidOfWindow(connection_, manager);
  return managerPid && clientPidOfWindow(connection_, window) == managerPid;
}

void Clipboard::takeQueuedCountEvents() {
  takeQueuedEvents(
      connection_, [this](const XEvent& e) { return isCountEvent(e); },
      [this](const XEvent& e) { onCountEvent(e); });
}

void Clipboard::takeOwnership() {
  Display* display = connection_.display();
  if (display == nullptr) return;
  XSetSelectionOwner(display, clipboard_, window_, CurrentTime);
  ++count_;
  owned_ = true;
  contentOwner_ = window_;
  saveRequested_ = false;
  servedSinceOwned_ = false;
  if (fixesEventBase_ < 0) {
    owned_ = XGetSelectionOwner(display, clipboard_) == window_;
    return;
  }
  // After the round trip every notice up to ours is queued: the older ones are passed over,
  // ours is not counted again, and a newer one (someone copied right after us) counts.
  awaitingOwnNotice_ = true;
  XSync(display, False);
  takeQueuedCountEvents();
  awaitingOwnNotice_ = false;
}

// ---- Serving our content ----

std::shared_ptr<const TargetData> Clipboard::convert(Atom target) {
  if (target == targets_) {
    std::vector<Atom> atoms = {targets_, multiple_, timestamp_};
    for (const auto& flavour : content_) atoms.push_back(flavour.target);
    return std::make_shared<const TargetData>(TargetData{XA_ATOM, 32, packAtoms(atoms)});
  }
  if (target == timestamp_) {
    return std::make_shared<const TargetData>(
        TargetData{XA_INTEGER, 32, packAtoms({static_cast<Atom>(ownedSince_)})});
  }
  for (const auto& flavour : content_) {
    if (flavour.target == target) return flavour.data;
  }
  return nullptr;
}

bool Clipboard::serveMultiple(const XSelectionRequestEvent& request) {
  Display* display = connection_.display();
  TargetData pairs;
  if (!readProperty(display, request.requestor, request.property, false, pairs) ||
      pairs.format != 32) {
    return false;
  }
  std::vector<Atom> atoms = unpackAtoms(pairs.bytes);
  for (size_t i = 0; i + 1 < atoms.size(); i += 2) {
    auto data = atoms[i] != multiple_ && atoms[i + 1] != None ? convert(atoms[i]) : nullptr;
    if (data) {
      transfers_.start(request.requestor, atoms[i + 1], std::move(data));
    } else {
      atoms[i + 1] = None;  // this one failed
    }
  }
  writeProperty(display, request.requestor, request.property,
                TargetData{pairs.type != None ? pairs.type : atomPair_, 32, packAtoms(atoms)});
  return true;
}

// The server sends us a request only while we own the selection; it is answered from what we
// hold now, even when someone took the selection over since.
void Clipboard::serve(const XSelectionRequestEvent& request) {
  Display* display = connection_.display();
  if (display == nullptr) return;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Clients from before the current conventions give no property: the target names it.
  Atom property = request.property != None ? request.property : request.target;
  if (request.selection == clipboard_) {
    if (request.target == multiple_) {
      if (request.property != None && serveMultiple(request)) reply.property = request.property;
    } else if (auto data = convert(request.target)) {
      transfers_.start(request.requestor, property, std::move(data));
      reply.property = property;
    }
    servedSinceOwned_ = true;
  }
  XEvent event{};
  event.xselection = reply;
  XSendEvent(display, request.requestor, False, NoEventMask, &event);
  XFlush(display);
}

// ---- Reading others' content ----

Window Clipboard::currentOwner() {
  Display* display = connection_.display();
  // After the round trip every notice of a change made before now is queued: a copy the user
  // has just made is what we read, not the content before it.
  XSync(display, False);
  takeQueuedCountEvents();
  Window owner = XGetSelectionOwner(display, clipboard_);
  if (owner == window_) {
    owned_ = true;
    return None;
  }
  return owner;
}

Clipboard::Reading* Clipboard::readingFor(Window requestor) {
  for (auto& reading : readings_) {
    if (reading->requestor == requestor) return reading.get();
  }
  return nullptr;
}

void Clipboard::retire(Window window) {
  Display* display = connection_.display();
  if (display == nullptr) return;
  auto now = SteadyClock::now();
  std::erase_if(retired_, [&](const auto& retired) {
    if (now - retired.second < kRetiredWindowLife) return false;
    XDestroyWindow(display, retired.first);
    return true;
  });
  XSelectInput(display, window, NoEventMask);
  XDeleteProperty(display, window, readProperty_);
  retired_.emplace_back(window, now);
}

void Clipboard::startReading(std::unique_ptr<Reading> reading) {
  Display* display = connection_.display();
  reading->id = ++lastReading_;
  reading->requestor = XCreateSimpleWindow(display, connection_.root(), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display, reading->requestor, PropertyChangeMask);
  reading->startCount = count_;
  reading->deadline = SteadyClock::now() + std::chrono::milliseconds(kReadingBudgetMs);
  reading->target = None;
  readings_.push_back(std::move(reading));
  askNext(*readings_.back());
}

void Clipboard::askNext(Reading& reading) {
  Display* display = connection_.display();
  if (display == nullptr) return finishReading(reading, false);
  Atom target = None;
  if (reading.listFirst && reading.target == None) {
    target = targets_;
  } else if (!(reading.firstOnly && !reading.got.empty())) {
    while (reading.next < reading.targets.size() && target == None) {
      Atom candidate = reading.targets[reading.next++];
      char* name = XGetAtomName(display, candidate);
      bool wanted = name != nullptr && !isMetaTarget(name) &&
                    std::none_of(reading.got.begin(), reading.got.end(),
                                 [&](const auto& got) { return got.first == candidate; });
      if (name != nullptr) XFree(name);
      if (wanted) target = candidate;
    }
  }
  if (target == None) return finishReading(reading, true);
  reading.target = target;
  reading.incremental = false;
  reading.typed = false;
  reading.data = TargetData{};
  XDeleteProperty(display, reading.requestor, readProperty_);
  XConvertSelection(display, clipboard_, target, readProperty_, reading.requestor, CurrentTime);
  XFlush(display);
  armTimeout(reading);
}

void Clipboard::armTimeout(Reading& reading) {
  reading.timeout.cancel();
  double wait = platform::answerWait(reading.deadline);
  std::weak_ptr<Clipboard*> alive = alive_;
  uint64_t id = reading.id;
  reading.timeout = loop_.postAfter(wait, [alive, id] {
    auto self = alive.lock();
    if (!self) return;
    Clipboard& clipboard = **self;
    for (auto& reading : clipboard.readings_) {
      if (reading->id != id) continue;
      // Not asked again for a while: one wait per owner that stopped answering.
      clipboard.holds_.noteTimeout(holdKey(reading->owner));
      clipboard.finishReading(*reading, false);
      return;
    }
  });
}

void Clipboard::onAnswer(Reading& reading, const XSelectionEvent& answer) {
  Display* display = connection_.display();
  TargetData first;
  bool tooLarge = false;
  if (answer.property == None ||
      !readProperty(display, reading.requestor, answer.property, true, first, &tooLarge)) {
    if (tooLarge) return finishReading(reading, false);
    if (reading.target == targets_) {
      reading.targets = {utf8_, plainUtf8_, XA_STRING};  // an owner that does not list them
    }
    return askNext(reading);  // refused: a target the owner does not give is not its content
  }
  if (reading.target == targets_) {
    reading.targets = first.format == 32 ? unpackAtoms(first.bytes)
                                         : std::vector<Atom>{utf8_, plainUtf8_, XA_STRING};
    return askNext(reading);
  }
  if (first.type != connection_.atom("INCR")) {
    reading.got.emplace_back(reading.target, std::move(first));
    return askNext(reading);
  }
  // Incremental: the announcement gives a lower bound of the size. Deleting it (done by the read)
  // asks for the first part.
  if (first.format == 32 && first.bytes.size() >= 4) {
    uint32_t announced = 0;
    std::memcpy(&announced, first.bytes.data(), 4);
    if (announced > kMaxTargetBytes) return finishReading(reading, false);
  }
  reading.incremental = true;
  armTimeout(reading);
}

// Each part is a new value of the property, which we delete to ask for the next; an empty part
// ends the transfer. A notice may concern a part already read: the property is gone then.
void Clipboard::onPart(Reading& reading) {
  Display* display = connection_.display();
  TargetData part;
  bool tooLarge = false;
  if (!readProperty(display, reading.requestor, readProperty_, true, part, &tooLarge)) {
    if (tooLarge) finishReading(reading, false);
    return;
  }
  if (part.type == connection_.atom("INCR")) return;
  if (!reading.typed) {
    reading.data.type = part.type;
    reading.data.format = part.format;
    reading.typed = true;
  }
  if (part.bytes.empty()) {
    reading.got.emplace_back(reading.target, std::move(reading.data));
    return askNext(reading);
  }
  if (reading.data.bytes.size() + part.bytes.size() > kMaxTargetBytes) {
    return finishReading(reading, false);
  }
  reading.data.bytes += part.bytes;
  armTimeout(reading);
}

void Clipboard::finishReading(Reading& reading, bool complete) {
  reading.timeout.cancel();
  reading.complete = complete;
  if (connection_.display() != nullptr) {
    takeQueuedCountEvents();
    if (count_ != reading.startCount) reading.complete = false;  // read across a change
  }
  auto it = std::find_if(readings_.begin(), readings_.end(),
                         [&](const auto& r) { return r.get() == &reading; });
  std::unique_ptr<Reading> ended = std::move(*it);
  readings_.erase(it);
  retire(ended->requestor);
  if (Display* display = connection_.display()) XFlush(display);
  ended->finished(*ended);
}

// ---- The pasteboard ----

int64_t Clipboard::changeCount() {
  if (connection_.display() != nullptr) takeQueuedCountEvents();
  return count_;
}

int64_t Clipboard::dragChangeCount() {
  if (connection_.display() != nullptr) takeQueuedCountEvents();
  return dragCount_;
}

namespace {

// The plain text among flavours: UTF-8 first, then ISO 8859-1.
template <class Lookup>
std::optional<std::string> plainText(Atom utf8, Atom plainUtf8, Lookup lookup) {
  for (Atom target : {utf8, plainUtf8}) {
    if (auto data = lookup(target)) return wellFormedUtf8(data->bytes);
  }
  if (auto data = lookup(static_cast<Atom>(XA_STRING))) return latin1ToUtf8(data->bytes);
  return std::nullopt;
}

}  // namespace

void Clipboard::readString(std::function<void(std::optional<std::string>)> done) {
  Display* display = connection_.display();
  Window owner = display != nullptr ? currentOwner() : None;
  if (display == nullptr || owner == None || holds_.unresponsive(holdKey(owner))) {
    std::optional<std::string> text;
    if (display != nullptr && owned_) {
      text = plainText(utf8_, plainUtf8_, [this](Atom target) -> std::shared_ptr<const TargetData> {
        auto data = convert(target);
        return data && data->format == 8 ? data : nullptr;
      });
    }
    loop_.post([done = std::move(done), text = std::move(text)] { done(text); });
    return;
  }
  auto reading = std::make_unique<Reading>();
  reading->owner = owner;
  reading->firstOnly = true;
  reading->targets = {utf8_, plainUtf8_, XA_STRING};
  reading->finished = [this, done = std::move(done)](Reading& r) {
    std::optional<std::string> text =
        plainText(utf8_, plainUtf8_, [&](Atom target) -> std::shared_ptr<const TargetData> {
          for (auto& [got, data] : r.got) {
            if (got == target && data.format == 8) return std::make_shared<const TargetData>(data);
          }
          return nullptr;
        });
    loop_.post([done, text = std::move(text)] { done(text); });
  };
  startReading(std::move(reading));
}

std::optional<int32_t> Clipboard::ownerPid() {
  Display* display = connection_.display();
  if (display == nullptr) return std::nullopt;
  takeQueuedCountEvents();
  Window maker = fixesEventBase_ >= 0 ? contentOwner_ : XGetSelectionOwner(display, clipboard_);
  if (maker == None || maker == window_) return std::nullopt;
  return clientPidOfWindow(connection_, maker);
}

void Clipboard::takeSnapshot(std::function<void(PasteboardSnapshot)> done) {
  Display* display = connection_.display();
  Window owner = display != nullptr ? currentOwner() : None;
  if (display == nullptr || owner == None) {
    PasteboardSnapshot snapshot;
    if (display != nullptr && owned_ && !content_.empty()) {
      PasteboardItem item;
      for (const auto& flavour : content_)
        item.flavours.emplace_back(flavour.name, flavour.data->bytes);
      snapshot.items.push_back(std::move(item));
    }
    loop_.post([done = std::move(done), snapshot = std::move(snapshot)] { done(snapshot); });
    return;
  }
  if (holds_.unresponsive(holdKey(owner))) {
    loop_.post([done = std::move(done)] { done(PasteboardSnapshot{{}, false}); });
    return;
  }
  auto reading = std::make_unique<Reading>();
  reading->owner = owner;
  reading->listFirst = true;
  reading->finished = [this, done = std::move(done)](Reading& r) {
    Display* display = connection_.display();
    PasteboardSnapshot snapshot;
    snapshot.complete = r.complete && display != nullptr;
    PasteboardItem item;
    for (auto& [target, data] : r.got) {
      if (display == nullptr) break;
      char* name = XGetAtomName(display, target);
      char* typeName = XGetAtomName(display, data.type);
      bool resource = typeName != nullptr && isResourceType(typeName);
      if (typeName != nullptr) XFree(typeName);
      if (name != nullptr && !resource) {
        knownTypes_[name] = {data.type, data.format};
        item.flavours.emplace_back(name, std::move(data.bytes));
      }
      if (name != nullptr) XFree(name);
    }
    if (!item.flavours.empty()) snapshot.items.push_back(std::move(item));
    loop_.post([done, snapshot = std::move(snapshot)] { done(snapshot); });
  };
  startReading(std::move(reading));
}

int64_t Clipboard::clearContents() {
  if (connection_.display() == nullptr) return count_;
  content_.clear();
  takeOwnership();
  return count_;
}

bool Clipboard::setString(const std::string& text, bool transient) {
  if (connection_.display() == nullptr) return false;
  takeQueuedCountEvents();
  auto flavour = [this](const char* name, Atom type, std::string bytes) {
    return Flavour{name, connection_.atom(name),
                   std::make_shared<const TargetData>(TargetData{type, 8, std::move(bytes)})};
  };
  std::string utf8 = wellFormedUtf8(text);
  content_ = {flavour("UTF8_STRING", utf8_, utf8), flavour("STRING", XA_STRING, utf8ToLatin1(utf8)),
              flavour("TEXT", utf8_, utf8), flavour("text/plain;charset=utf-8", plainUtf8_, utf8)};
  if (transient) {
    content_.push_back(flavour(kTransientType, connection_.atom(kTransientType), kTransientValue));
  }
  // Right after our own clearContents nobody has seen the empty content yet: the text takes its
  // place in the same change. Otherwise it is a change of its own.
  if (!owned_ || servedSinceOwned_) takeOwnership();
  return owned_;
}

int64_t Clipboard::restore(const PasteboardSnapshot& snapshot) {
  if (connection_.display() == nullptr || !snapshot.complete) return count_;
  std::vector<Flavour> content;
  for (const auto& item : snapshot.items) {
    for (const auto& [name, bytes] : item.flavours) {
      if (isMetaTarget(name) || name.find('\0') != std::string::npos ||
          std::any_of(content.begin(), content.end(),
                      [&wanted = name](const Flavour& f) { return f.name == wanted; })) {
        continue;
      }
      Atom target = connection_.atom(name.c_str());
      Atom type = name == "TEXT" ? utf8_ : target;
      int format = 8;
      if (auto known = knownTypes_.find(name); known != knownTypes_.end()) {
        type = known->second.first;
        format = known->second.second;
      }
      content.push_back(Flavour{
          name, target, std::make_shared<const TargetData>(TargetData{type, format, bytes})});
    }
  }
  content_ = std::move(content);
  takeOwnership();
  requestSaveByManager();
  return count_;
}

// Asks a running clipboard manager to keep a copy of what we now hold, without waiting: it asks
// us for each target (served from the loop) and then offers the copy itself.
void Clipboard::requestSaveByManager() {
  Display* display = connection_.display();
  if (display == nullptr || !owned_ || content_.empty()) return;
  Atom manager = connection_.atom("CLIPBOARD_MANAGER");
  if (XGetSelectionOwner(display, manager) == None) return;
  std::vector<Atom> keep;
  for (const auto& flavour : content_) keep.push_back(flavour.target);
  Atom property = connection_.atom("WISTREL_SAVE_TARGETS");
  writeProperty(display, window_, property, TargetData{XA_ATOM, 32, packAtoms(keep)});
  XConvertSelection(display, manager, connection_.atom("SAVE_TARGETS"), property, window_,
                    CurrentTime);
  XFlush(display);
  saveRequested_ = true;
}

// ---- Leaving ----

// The clipboard manager convention: ask the manager to convert SAVE_TARGETS, listing the targets
// to keep; it then asks us for each of them (answered here, as the loop has ended) and answers
// us when it holds a copy, which it then offers as the new owner.
void Clipboard::handOverToManager() {
  Display* display = connection_.display();
  if (display == nullptr || window_ == None) return;
  takeQueuedCountEvents();
  if (!owned_ || content_.empty()) return;
  Atom manager = connection_.atom("CLIPBOARD_MANAGER");
  if (XGetSelectionOwner(display, manager) == None) return;
  if (!saveRequested_) requestSaveByManager();  // else its answer to that request is awaited
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(kHandOverBudgetMs);
  XEvent event;
  auto ours = [this](const XEvent& e) { return concernsUs(e); };
  while (waitForEvent(connection_, ours, deadline, event)) {
    if (event.type == SelectionNotify && event.xselection.requestor == window_ &&
        event.xselection.selection == manager) {
      return;
    }
    onEvent(event);
  }
}

}  // namespace wistrel::x11
