#include "platform/sim/desktop.h"

#include <algorithm>

namespace wistrel::sim {

using platform::AXValue;
using platform::kAXErrorAPIDisabled;
using platform::kAXErrorAttributeUnsupported;
using platform::kAXErrorCannotComplete;
using platform::kAXErrorFailure;
using platform::kAXErrorIllegalArgument;
using platform::kAXErrorInvalidUIElement;
using platform::kAXErrorParameterizedAttributeUnsupported;
using platform::kAXErrorSuccess;
using platform::PasteboardItem;
using platform::ValueList;

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint16_t kKeyC = 8;
constexpr uint16_t kKeyV = 9;

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      out.push_back(c);
      ++p;
      continue;
    }
    size_t need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07, min = 0x10000;
    }
    bool ok = need > 0 && static_cast<size_t>(end - p) > need;
    for (size_t i = 1; ok && i <= need; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++p;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    p += need + 1;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

bool validRange(const Range& r, int64_t textLength) {
  return r.location >= 0 && r.length >= 0 && r.location <= textLength &&
         r.length <= textLength - r.location;
}

// The range held to [0, textLength].
Range clampRange(const Range& r, int64_t textLength) {
  int64_t location = std::clamp<int64_t>(r.location, 0, textLength);
  int64_t length = std::clamp<int64_t>(r.length, 0, textLength - location);
  return Range{location, length};
}

const Range* rangeIn(const Value& value) {
  const auto* typed = value.get<AXValue>();
  return typed ? std::get_if<Range>(&typed->data) : nullptr;
}

bool masksMeet(uint64_t a, uint64_t b) { return (a & b) != 0; }

// The attributes a text element takes writes of.
bool isTextAttribute(std::string_view attribute) {
  return attribute == "AXValue" || attribute == "AXSelectedText" ||
         attribute == "AXSelectedTextRange";
}

}  // namespace

// ---- Value makers ----

Value val(const char* s) { return Value{std::string(s)}; }
Value val(std::string s) { return Value{std::move(s)}; }
Value val(int v) { return Value{static_cast<int64_t>(v)}; }
Value val(int64_t v) { return Value{v}; }
Value val(double v) { return Value{v}; }
Value val(bool v) { return Value{v}; }
Value pointValue(double x, double y) { return Value{AXValue{Point{x, y}}}; }
Value sizeValue(double width, double height) { return Value{AXValue{Size{width, height}}}; }
Value rectValue(double x, double y, double width, double height) {
  return Value{AXValue{Rect{{x, y}, {width, height}}}};
}
Value rangeValue(int64_t location, int64_t length) {
  return Value{AXValue{Range{location, length}}};
}

// ---- Builders ----

int32_t ElementBuilder::pid() const {
  const auto* e = desk_->findElement(id_);
  return e ? e->pid : 0;
}

AXElement ElementBuilder::handle() const { return desk_->handleOf(id_); }

Value ElementBuilder::ref() const { return desk_->ref(id_); }

ElementBuilder& ElementBuilder::attr(const std::string& name, Value value) {
  if (auto* e = desk_->findElement(id_)) e->attrs[name] = Desktop::Attr{std::move(value), 0};
  return *this;
}

ElementBuilder& ElementBuilder::fails(const std::string& name, AXError code) {
  if (auto* e = desk_->findElement(id_)) e->attrs[name] = Desktop::Attr{Value{}, code};
  return *this;
}

ElementBuilder& ElementBuilder::unlist(const std::string& name) {
  if (auto* e = desk_->findElement(id_)) e->attrs.erase(name);
  return *this;
}

ElementBuilder& ElementBuilder::settable(const std::string& name, AXError code) {
  if (auto* e = desk_->findElement(id_)) e->settable[name] = code;
  return *this;
}

ElementBuilder& ElementBuilder::ignores(const std::string& name) {
  if (auto* e = desk_->findElement(id_)) e->ignored.insert(name);
  return *this;
}

ElementBuilder& ElementBuilder::role(std::string role) {
  return attr("AXRole", val(std::move(role)));
}
ElementBuilder& ElementBuilder::subrole(std::string subrole) {
  return attr("AXSubrole", val(std::move(subrole)));
}
ElementBuilder& ElementBuilder::title(std::string title) {
  return attr("AXTitle", val(std::move(title)));
}
ElementBuilder& ElementBuilder::value(std::string text) {
  return attr("AXValue", val(std::move(text)));
}
ElementBuilder& ElementBuilder::select(int64_t location, int64_t length) {
  return attr("AXSelectedTextRange", rangeValue(location, length));
}
ElementBuilder& ElementBuilder::position(Point p) {
  return attr("AXPosition", pointValue(p.x, p.y));
}
ElementBuilder& ElementBuilder::size(Size s) {
  return attr("AXSize", sizeValue(s.width, s.height));
}
ElementBuilder& ElementBuilder::frame(Rect r) { return position(r.origin).size(r.size); }
ElementBuilder& ElementBuilder::parent(const ElementBuilder& parent) {
  return attr("AXParent", parent.ref());
}
ElementBuilder& ElementBuilder::window(const ElementBuilder& window) {
  return attr("AXWindow", window.ref());
}
ElementBuilder& ElementBuilder::children(const std::vector<ElementBuilder>& children) {
  ValueList list;
  for (const auto& child : children) list.push_back(child.ref());
  return attr("AXChildren", Value{std::move(list)});
}

ElementBuilder& ElementBuilder::bounds(Value value) {
  if (auto* e = desk_->findElement(id_)) e->bounds = Desktop::Attr{std::move(value), 0};
  return *this;
}
ElementBuilder& ElementBuilder::boundsFail(AXError code) {
  if (auto* e = desk_->findElement(id_)) e->bounds = Desktop::Attr{Value{}, code};
  return *this;
}
ElementBuilder& ElementBuilder::layout(Point origin, double charWidth, double lineHeight) {
  if (auto* e = desk_->findElement(id_)) e->bounds = BoundsLayout{origin, charWidth, lineHeight};
  return *this;
}

ElementBuilder& ElementBuilder::hit(Rect area) {
  desk_->addHitRegion(HitRegion{area, id_, 0});
  return *this;
}

ElementBuilder& ElementBuilder::focus() {
  if (const auto* e = desk_->findElement(id_)) desk_->app(e->pid).focused(*this);
  return *this;
}

ElementBuilder& ElementBuilder::replace() {
  if (auto* e = desk_->findElement(id_)) e->serial = desk_->nextSerial_++;
  return *this;
}

AXElement AppBuilder::handle() const { return desk_->appHandle(pid_); }

AppBuilder& AppBuilder::frontmost() {
  desk_->setFrontmost(pid_);
  return *this;
}
AppBuilder& AppBuilder::bundleId(std::optional<std::string> bundleId) {
  if (auto* a = desk_->appFor(pid_)) a->bundleId = std::move(bundleId);
  return *this;
}
AppBuilder& AppBuilder::name(std::optional<std::string> name) {
  if (auto* a = desk_->appFor(pid_)) a->name = std::move(name);
  return *this;
}
AppBuilder& AppBuilder::reset() {
  if (auto* a = desk_->appFor(pid_)) {
    Desktop::AppState fresh;
    fresh.pid = a->pid;
    fresh.bundleId = a->bundleId;
    fresh.name = a->name;
    *a = std::move(fresh);
  }
  return *this;
}
AppBuilder& AppBuilder::attr(const std::string& name, Value value) {
  if (auto* a = desk_->appFor(pid_)) a->attrs[name] = Desktop::Attr{std::move(value), 0};
  return *this;
}
AppBuilder& AppBuilder::fails(const std::string& name, AXError code) {
  if (auto* a = desk_->appFor(pid_)) a->attrs[name] = Desktop::Attr{Value{}, code};
  return *this;
}
AppBuilder& AppBuilder::settable(const std::string& name, AXError code) {
  if (auto* a = desk_->appFor(pid_)) a->settable[name] = code;
  return *this;
}
AppBuilder& AppBuilder::focused(const ElementBuilder& element) {
  return attr("AXFocusedUIElement", element.ref());
}
AppBuilder& AppBuilder::focusedWindow(const ElementBuilder& window) {
  return attr("AXFocusedWindow", window.ref());
}
AppBuilder& AppBuilder::onCopy(CopyReaction reaction) {
  if (auto* a = desk_->appFor(pid_)) a->onCopy = std::move(reaction);
  return *this;
}
AppBuilder& AppBuilder::onPaste(PasteReaction reaction) {
  if (auto* a = desk_->appFor(pid_)) a->onPaste = reaction;
  return *this;
}
AppBuilder& AppBuilder::activateAfter(double ms) {
  if (auto* a = desk_->appFor(pid_)) a->activateAfterMs = ms;
  return *this;
}
ElementBuilder AppBuilder::element(std::string role) {
  return desk_->element(pid_, std::move(role));
}
ElementBuilder AppBuilder::textField(std::string text) {
  return desk_->textField(pid_, std::move(text));
}
ElementBuilder AppBuilder::textArea(std::string text) {
  return desk_->textArea(pid_, std::move(text));
}
ElementBuilder AppBuilder::window(Rect frame, std::string title) {
  return desk_->window(pid_, frame, std::move(title));
}

void UserInput::mouseDown(Point p, int64_t clicks, uint64_t flags) {
  desk_->pointer_ = p;
  desk_->deliver({platform::EventType::LeftMouseDown, clicks, flags, std::nullopt},
                 platform::kEventMaskLeftMouseDown);
}
void UserInput::mouseUp(Point p, int64_t clicks, uint64_t flags) {
  desk_->pointer_ = p;
  desk_->deliver({platform::EventType::LeftMouseUp, clicks, flags, std::nullopt},
                 platform::kEventMaskLeftMouseUp);
}
void UserInput::keyDown(std::optional<std::string> characters, uint64_t flags) {
  desk_->deliver({platform::EventType::KeyDown, 0, flags, std::move(characters)},
                 platform::kEventMaskKeyDown);
}
void UserInput::keyUp(std::optional<std::string> characters, uint64_t flags) {
  desk_->deliver({platform::EventType::KeyUp, 0, flags, std::move(characters)},
                 platform::kEventMaskKeyUp);
}
void UserInput::scroll(Point p) {
  desk_->pointer_ = p;
  desk_->deliver({platform::EventType::ScrollWheel, 0, 0, std::nullopt},
                 platform::kEventMaskScrollWheel);
}
void UserInput::move(Point p) { desk_->pointer_ = p; }

// ---- Desktop: building ----

Desktop::Desktop(platform::Loop& loop) : loop_(loop) {}

platform::Platform Desktop::platform(platform::Streams& streams) {
  return platform::Platform{*this, *this, *this, *this, *this, *this, loop_, streams};
}

AppBuilder Desktop::app(int32_t pid, std::optional<std::string> bundleId,
                        std::optional<std::string> name) {
  auto [it, added] = apps_.try_emplace(pid);
  it->second.pid = pid;
  if (bundleId) it->second.bundleId = std::move(bundleId);
  if (name) it->second.name = std::move(name);
  return AppBuilder(*this, pid);
}

bool Desktop::hasApp(int32_t pid) const { return apps_.count(pid) != 0; }

void Desktop::quit(int32_t pid) {
  apps_.erase(pid);
  if (frontmost_ == pid) frontmost_.reset();
  std::erase_if(elements_, [pid](const auto& entry) { return entry.second.pid == pid; });
}

Desktop::ElementState* Desktop::addElement(const std::string& id, int32_t pid) {
  ElementState& e = elements_[id];
  e = ElementState{};
  e.pid = pid;
  e.serial = nextSerial_++;
  return &e;
}

std::string Desktop::freshId() {
  std::string id;
  do {
    id = std::string("#").append(std::to_string(nextId_++));
  } while (elements_.count(id) != 0);
  return id;
}

ElementBuilder Desktop::element(int32_t pid, std::string role) {
  std::string id = freshId();
  addElement(id, pid);
  ElementBuilder builder(*this, id);
  if (!role.empty()) builder.role(std::move(role));
  return builder;
}

ElementBuilder Desktop::element(const std::string& id, int32_t pid) {
  addElement(id, pid);
  return ElementBuilder(*this, id);
}

bool Desktop::hasElement(const std::string& id) const { return elements_.count(id) != 0; }

void Desktop::remove(const std::string& id) {
  if (auto it = elements_.find(id); it != elements_.end()) elements_.erase(it);
}

ElementBuilder Desktop::textField(int32_t pid, std::string text) {
  int64_t length = static_cast<int64_t>(toUtf16(text).size());
  return element(pid, "AXTextField").value(std::move(text)).select(length, 0);
}

ElementBuilder Desktop::textArea(int32_t pid, std::string text) {
  int64_t length = static_cast<int64_t>(toUtf16(text).size());
  return element(pid, "AXTextArea").value(std::move(text)).select(length, 0);
}

ElementBuilder Desktop::window(int32_t pid, Rect frame, std::string title) {
  return element(pid, "AXWindow").frame(frame).title(std::move(title));
}

AXElement Desktop::makeHandle(ElementRef ref) const {
  ref.desktop = this;
  return AXElement(std::make_shared<const ElementRef>(std::move(ref)));
}

Value Desktop::ref(const std::string& id) const {
  return Value{makeHandle(ElementRef{nullptr, ElementRef::Kind::Element, 0, id, 0})};
}

Value Desktop::refs(const std::vector<std::string>& ids) const {
  ValueList list;
  for (const auto& id : ids) list.push_back(ref(id));
  return Value{std::move(list)};
}

Value Desktop::appRef(int32_t pid) const { return Value{appHandle(pid)}; }

AXElement Desktop::handleOf(const std::string& id) const {
  const auto* e = findElement(id);
  // An unknown id gets a handle that can never be current.
  uint64_t serial = e ? e->serial : UINT64_MAX;
  return makeHandle(ElementRef{nullptr, ElementRef::Kind::Element, 0, id, serial});
}

AXElement Desktop::appHandle(int32_t pid) const {
  return makeHandle(ElementRef{nullptr, ElementRef::Kind::Application, pid, {}, 0});
}

bool Desktop::setFrontmost(std::optional<int32_t> pid) {
  if (pid && apps_.count(*pid) == 0) return false;
  frontmost_ = pid;
  return true;
}

void Desktop::setPasteboard(std::optional<std::string> text, bool other,
                            std::optional<int32_t> by) {
  PasteboardItem item;
  if (text) item.flavours.emplace_back(kPlainTextFlavour, std::move(*text));
  if (other) item.flavours.emplace_back(kOtherFlavour, "\x89PNG");
  std::vector<PasteboardItem> items;
  if (!item.flavours.empty()) items.push_back(std::move(item));
  writePasteboard(std::move(items), false, by);
}

void Desktop::setPasteboardItems(std::vector<PasteboardItem> items, std::optional<int32_t> by) {
  writePasteboard(std::move(items), false, by);
}

void Desktop::setPasteboardOwnerReads(double delayMs, bool whole) {
  ownerReadDelayMs_ = delayMs;
  ownerGivesWhole_ = whole;
}

void Desktop::setClipboardManager(std::optional<int32_t> pid, bool takesOver) {
  managerPid_ = pid;
  managerTakesOver_ = pid && takesOver;
}

void Desktop::writePasteboard(std::vector<PasteboardItem> items, bool ours,
                              std::optional<int32_t> by) {
  items_ = std::move(items);
  ++changeCount_;
  pasteboardOurs_ = ours;
  owner_ = ours ? std::nullopt : by;
  ownerReadDelayMs_ = 0;
  ownerGivesWhole_ = true;
  if (!managerTakesOver_ || (!ours && owner_ == managerPid_)) return;
  // The manager copies the new content and offers it itself: the same content, a new owner.
  int64_t written = changeCount_;
  loop_.post([this, written] {
    if (!managerTakesOver_ || changeCount_ != written || items_.empty()) return;
    pasteboardOurs_ = false;
    owner_ = managerPid_;
  });
}

void Desktop::helperEnded() {
  if (!pasteboardOurs_ || !contentLivesWithOwner_) return;
  pasteboardOurs_ = false;
  if (managerPid_) {
    owner_ = managerPid_;
    return;
  }
  items_.clear();
  ++changeCount_;
  owner_.reset();
}

void Desktop::failKeyEvent(uint16_t keyCode, std::optional<bool> down) {
  failKeyEvents_.emplace_back(keyCode, down);
}

// ---- Desktop: inspection ----

Desktop::AppState* Desktop::appFor(int32_t pid) {
  auto it = apps_.find(pid);
  return it == apps_.end() ? nullptr : &it->second;
}

const Desktop::ElementState* Desktop::findElement(const std::string& id) const {
  auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : &it->second;
}

Desktop::ElementState* Desktop::findElement(const std::string& id) {
  auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : &it->second;
}

std::optional<std::string> Desktop::textOf(const std::string& id) const {
  const auto* e = findElement(id);
  if (!e) return std::nullopt;
  auto it = e->attrs.find("AXValue");
  if (it == e->attrs.end() || it->second.error != 0) return std::nullopt;
  if (const auto* s = it->second.value.get<std::string>()) return *s;
  return std::nullopt;
}

std::optional<Range> Desktop::selectionOf(const std::string& id) const {
  const auto* e = findElement(id);
  if (!e) return std::nullopt;
  auto it = e->attrs.find("AXSelectedTextRange");
  if (it == e->attrs.end() || it->second.error != 0) return std::nullopt;
  if (const auto* r = rangeIn(it->second.value)) return *r;
  return std::nullopt;
}

std::optional<std::string> Desktop::selectedTextOf(const std::string& id) const {
  const auto* e = findElement(id);
  if (!e) return std::nullopt;
  Value selected;
  auto listed = e->attrs.find("AXSelectedText");
  if (listed != e->attrs.end()) {
    if (listed->second.error != 0) return std::nullopt;
    selected = listed->second.value;
  } else if (readSelectedText(*e, selected) != kAXErrorSuccess) {
    return std::nullopt;
  }
  if (const auto* s = selected.get<std::string>()) return *s;
  return std::nullopt;
}

std::optional<std::string> Desktop::pasteboardText() const {
  for (const auto& item : items_) {
    for (const auto& [type, bytes] : item.flavours) {
      if (type == kPlainTextFlavour) return bytes;
    }
  }
  return std::nullopt;
}

bool Desktop::pasteboardHasOther() const {
  for (const auto& item : items_) {
    for (const auto& [type, bytes] : item.flavours) {
      if (type != kPlainTextFlavour && type != kTransientFlavour) return true;
    }
  }
  return false;
}

bool Desktop::pasteboardTransient() const {
  for (const auto& item : items_) {
    for (const auto& [type, bytes] : item.flavours) {
      if (type == kTransientFlavour) return true;
    }
  }
  return false;
}

std::vector<uint64_t> Desktop::monitorMasks() const {
  std::vector<uint64_t> masks;
  for (const auto& m : monitors_) masks.push_back(m.mask);
  return masks;
}

int64_t Desktop::callCount(std::string_view operation) const {
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

int64_t Desktop::totalCalls() const {
  int64_t total = 0;
  for (const auto& [name, n] : calls_) total += n;
  return total;
}

void Desktop::count(std::string_view operation) {
  auto it = calls_.find(operation);
  if (it == calls_.end()) it = calls_.emplace(std::string(operation), 0).first;
  ++it->second;
  if (callCost_) callCost_();
}

void Desktop::count(std::string_view operation, std::string_view attribute) {
  std::string key;
  key.reserve(operation.size() + 1 + attribute.size());
  key.append(operation).append(":").append(attribute);
  ++calls_[key];
  if (callCost_) callCost_();
}

// ---- Accessibility ----

Desktop::Target Desktop::resolve(const AXElement& element) {
  Target t;
  auto ref = element.as<ElementRef>();
  if (!ref || ref->desktop != this) {
    t.error = kAXErrorIllegalArgument;
    return t;
  }
  switch (ref->kind) {
    case ElementRef::Kind::SystemWide:
      t.systemWide = true;
      return t;
    case ElementRef::Kind::Application:
      t.app = appFor(ref->pid);
      if (!t.app) t.error = kAXErrorCannotComplete;
      return t;
    case ElementRef::Kind::Element: {
      auto* e = findElement(ref->id);
      if (!e || (ref->serial != 0 && ref->serial != e->serial)) {
        t.error = kAXErrorInvalidUIElement;
      } else {
        t.element = e;
      }
      return t;
    }
  }
  t.error = kAXErrorIllegalArgument;
  return t;
}

// Stored values may name elements by id only; what leaves the desktop names one incarnation.
Value Desktop::materialize(const Value& stored) const {
  if (const auto* e = stored.get<AXElement>()) {
    auto ref = e->as<ElementRef>();
    if (ref && ref->desktop == this && ref->kind == ElementRef::Kind::Element && ref->serial == 0) {
      return Value{handleOf(ref->id)};
    }
    return stored;
  }
  if (const auto* list = stored.get<ValueList>()) {
    ValueList out;
    out.reserve(list->size());
    for (const auto& item : *list) out.push_back(materialize(item));
    return Value{std::move(out)};
  }
  return stored;
}

bool Desktop::isProcessTrusted() {
  count("isProcessTrusted");
  return trusted_;
}

bool Desktop::isProcessTrustedWithPrompt() {
  count("isProcessTrustedWithPrompt");
  bool was = trusted_;
  if (!trusted_) {
    ++prompts_;
    if (grantOnPrompt_) trusted_ = true;  // the user agrees; the answer was given before
  }
  return was;
}

AXElement Desktop::createApplication(int32_t pid) {
  count("createApplication");
  return appHandle(pid);
}

AXElement Desktop::createSystemWide() {
  count("createSystemWide");
  return makeHandle(ElementRef{nullptr, ElementRef::Kind::SystemWide, 0, {}, 0});
}

AXError Desktop::readSelectedText(const ElementState& element, Value& out) const {
  auto value = element.attrs.find("AXValue");
  if (value == element.attrs.end()) return kAXErrorAttributeUnsupported;
  if (value->second.error != 0) return value->second.error;
  const auto* text = value->second.value.get<std::string>();
  if (!text) return kAXErrorAttributeUnsupported;
  auto range = element.attrs.find("AXSelectedTextRange");
  if (range == element.attrs.end()) return kAXErrorAttributeUnsupported;
  if (range->second.error != 0) return range->second.error;
  const Range* r = rangeIn(range->second.value);
  if (!r) return kAXErrorAttributeUnsupported;
  std::u16string units = toUtf16(*text);
  Range held = clampRange(*r, static_cast<int64_t>(units.size()));
  out = Value{toUtf8(std::u16string_view(units).substr(held.location, held.length))};
  return kAXErrorSuccess;
}

AXError Desktop::copyAttributeValue(const AXElement& element, const std::string& attribute,
                                    Value& out) {
  count("copyAttributeValue", attribute);
  out = Value{};
  if (!trusted_) return kAXErrorAPIDisabled;
  Target t = resolve(element);
  if (t.error != 0) return t.error;
  const Attrs* attrs = nullptr;
  if (t.app) attrs = &t.app->attrs;
  if (t.element) attrs = &t.element->attrs;
  if (!attrs) return kAXErrorAttributeUnsupported;  // the system-wide element lists nothing here
  auto it = attrs->find(attribute);
  if (it == attrs->end()) {
    if (t.element && attribute == "AXSelectedText") return readSelectedText(*t.element, out);
    return kAXErrorAttributeUnsupported;
  }
  if (it->second.error != 0) return it->second.error;
  out = materialize(it->second.value);
  return kAXErrorSuccess;
}

AXError Desktop::copyParameterizedAttributeValue(const AXElement& element,
                                                 const std::string& attribute,
                                                 const Value& parameter, Value& out) {
  count("copyParameterizedAttributeValue", attribute);
  out = Value{};
  if (!trusted_) return kAXErrorAPIDisabled;
  Target t = resolve(element);
  if (t.error != 0) return t.error;
  if (!t.element || attribute != "AXBoundsForRange" || !t.element->bounds) {
    return kAXErrorParameterizedAttributeUnsupported;
  }
  const Range* range = rangeIn(parameter);
  if (!range) return kAXErrorIllegalArgument;
  if (const auto* layout = std::get_if<BoundsLayout>(&*t.element->bounds)) {
    out = rectValue(layout->origin.x + static_cast<double>(range->location) * layout->charWidth,
                    layout->origin.y, static_cast<double>(range->length) * layout->charWidth,
                    layout->lineHeight);
    return kAXErrorSuccess;
  }
  const auto& fixed = std::get<Attr>(*t.element->bounds);
  if (fixed.error != 0) return fixed.error;
  out = materialize(fixed.value);
  return kAXErrorSuccess;
}

AXError Desktop::copyElementAtPosition(const AXElement& systemWide, float x, float y,
                                       AXElement& out) {
  count("copyElementAtPosition");
  out = AXElement{};
  if (!trusted_) return kAXErrorAPIDisabled;
  Target root = resolve(systemWide);
  if (root.error != 0) return root.error;
  if (root.element) return kAXErrorIllegalArgument;  // only the system-wide or an app element
  double px = x, py = y;
  for (const auto& region : hitRegions_) {
    const Rect& r = region.rect;
    if (!(px >= r.origin.x && px < r.origin.x + r.size.width && py >= r.origin.y &&
          py < r.origin.y + r.size.height)) {
      continue;
    }
    if (region.error != 0) return region.error;
    const auto* e = findElement(region.element);
    if (!e) continue;  // gone from the screen
    if (root.app && e->pid != root.app->pid) continue;
    out = handleOf(region.element);
    return kAXErrorSuccess;
  }
  return kAXErrorFailure;
}

AXError Desktop::replaceSelection(ElementState& element, const std::string& text, bool strict) {
  Attr& valueAttr = element.attrs["AXValue"];
  std::u16string units = toUtf16(*valueAttr.value.get<std::string>());
  int64_t length = static_cast<int64_t>(units.size());
  auto rangeIt = element.attrs.find("AXSelectedTextRange");
  const Range* listed = (rangeIt != element.attrs.end() && rangeIt->second.error == 0)
                            ? rangeIn(rangeIt->second.value)
                            : nullptr;
  Range r = listed ? *listed : Range{length, 0};
  if (!validRange(r, length)) {
    if (strict) return kAXErrorIllegalArgument;
    r = clampRange(r, length);
  }
  std::u16string inserted = toUtf16(text);
  units.replace(static_cast<size_t>(r.location), static_cast<size_t>(r.length), inserted);
  valueAttr.value = Value{toUtf8(units)};
  if (listed) {
    rangeIt->second.value = rangeValue(r.location + static_cast<int64_t>(inserted.size()), 0);
  }
  // A listed selected text no longer describes the selection; from now on it is derived.
  auto selected = element.attrs.find("AXSelectedText");
  if (selected != element.attrs.end() && selected->second.error == 0) {
    element.attrs.erase(selected);
  }
  return kAXErrorSuccess;
}

AXError Desktop::setText(ElementState& element, const std::string& attribute, const Value& value) {
  if (attribute == "AXSelectedTextRange") {
    const Range* r = rangeIn(value);
    const auto* text = element.attrs["AXValue"].value.get<std::string>();
    if (!r || !validRange(*r, static_cast<int64_t>(toUtf16(*text).size()))) {
      return kAXErrorIllegalArgument;
    }
    element.attrs[attribute] = Attr{value, 0};
    return kAXErrorSuccess;
  }
  const auto* newText = value.get<std::string>();
  if (!newText) return kAXErrorIllegalArgument;
  if (attribute == "AXSelectedText") return replaceSelection(element, *newText, true);
  // "AXValue": the caret goes to the end.
  element.attrs["AXValue"] = Attr{value, 0};
  auto rangeIt = element.attrs.find("AXSelectedTextRange");
  if (rangeIt != element.attrs.end() && rangeIt->second.error == 0 &&
      rangeIn(rangeIt->second.value)) {
    rangeIt->second.value = rangeValue(static_cast<int64_t>(toUtf16(*newText).size()), 0);
  }
  auto selected = element.attrs.find("AXSelectedText");
  if (selected != element.attrs.end() && selected->second.error == 0) {
    element.attrs.erase(selected);
  }
  return kAXErrorSuccess;
}

bool Desktop::isTextElement(const ElementState& element) {
  auto it = element.attrs.find("AXValue");
  return it != element.attrs.end() && it->second.error == 0 &&
         it->second.value.get<std::string>() != nullptr;
}

AXError Desktop::setAttributeValue(const AXElement& element, const std::string& attribute,
                                   const Value& value) {
  count("setAttributeValue", attribute);
  if (!trusted_) return kAXErrorAPIDisabled;
  Target t = resolve(element);
  if (t.error != 0) return t.error;
  if (t.systemWide) return kAXErrorAttributeUnsupported;
  if (t.app) {
    bool manual = attribute == "AXManualAccessibility";
    if (manual) manualAccessibility_.push_back(t.app->pid);
    auto it = t.app->settable.find(attribute);
    AXError code = it != t.app->settable.end() ? it->second
                   : manual                    ? kAXErrorSuccess
                                               : kAXErrorAttributeUnsupported;
    if (code != 0) return code;
    t.app->attrs[attribute] = Attr{value, 0};
    return kAXErrorSuccess;
  }
  ElementState& e = *t.element;
  if (e.ignored.count(attribute) != 0) return kAXErrorSuccess;
  bool isText = isTextElement(e);
  bool textAttribute = isTextAttribute(attribute);
  auto it = e.settable.find(attribute);
  AXError code = it != e.settable.end()      ? it->second
                 : (isText && textAttribute) ? kAXErrorSuccess
                                             : kAXErrorAttributeUnsupported;
  if (code != 0) return code;
  if (isText && textAttribute) return setText(e, attribute, value);
  e.attrs[attribute] = Attr{value, 0};
  return kAXErrorSuccess;
}

AXError Desktop::isAttributeSettable(const AXElement& element, const std::string& attribute,
                                     bool& settable) {
  count("isAttributeSettable", attribute);
  settable = false;
  if (!trusted_) return kAXErrorAPIDisabled;
  Target t = resolve(element);
  if (t.error != 0) return t.error;
  if (t.systemWide) return kAXErrorAttributeUnsupported;
  const Settable& codes = t.app ? t.app->settable : t.element->settable;
  const Attrs& attrs = t.app ? t.app->attrs : t.element->attrs;
  if (t.element && t.element->ignored.count(attribute) != 0) {
    settable = true;
    return kAXErrorSuccess;
  }
  if (auto it = codes.find(attribute); it != codes.end()) {
    switch (it->second) {
      case kAXErrorInvalidUIElement:
      case kAXErrorCannotComplete:
      case kAXErrorAPIDisabled:
        return it->second;
      default:
        settable = it->second != kAXErrorAttributeUnsupported;
        return kAXErrorSuccess;
    }
  }
  if (t.app && attribute == "AXManualAccessibility") {
    settable = true;
    return kAXErrorSuccess;
  }
  if (t.element && isTextElement(*t.element) && isTextAttribute(attribute)) {
    settable = true;
    return kAXErrorSuccess;
  }
  return attrs.count(attribute) != 0 ? kAXErrorSuccess : kAXErrorAttributeUnsupported;
}

AXError Desktop::getPid(const AXElement& element, int32_t& pid) {
  count("getPid");
  if (!trusted_) return kAXErrorAPIDisabled;
  auto ref = element.as<ElementRef>();
  if (!ref || ref->desktop != this || ref->kind == ElementRef::Kind::SystemWide) {
    return kAXErrorIllegalArgument;
  }
  if (ref->kind == ElementRef::Kind::Application) {
    pid = ref->pid;
    return kAXErrorSuccess;
  }
  Target t = resolve(element);
  if (t.error != 0) return t.error;
  pid = t.element->pid;
  return kAXErrorSuccess;
}

bool Desktop::equal(const AXElement& a, const AXElement& b) {
  count("equal");
  auto ra = a.as<ElementRef>();
  auto rb = b.as<ElementRef>();
  if (!ra || !rb || ra->kind != rb->kind || ra->desktop != rb->desktop) return false;
  switch (ra->kind) {
    case ElementRef::Kind::SystemWide:
      return true;
    case ElementRef::Kind::Application:
      return ra->pid == rb->pid;
    case ElementRef::Kind::Element: {
      if (ra->id != rb->id) return false;
      const auto* e = findElement(ra->id);
      uint64_t current = e ? e->serial : UINT64_MAX;
      return (ra->serial == 0 ? current : ra->serial) == (rb->serial == 0 ? current : rb->serial);
    }
  }
  return false;
}

std::optional<Value> Desktop::createRangeValue(int64_t location, int64_t length) {
  count("createRangeValue");
  if (failRangeValues_) return std::nullopt;
  return rangeValue(location, length);
}

// ---- Workspace ----

namespace {
platform::RunningApp runningApp(int32_t pid, const std::optional<std::string>& bundleId,
                                const std::optional<std::string>& name) {
  return platform::RunningApp{pid, bundleId, name};
}
}  // namespace

std::optional<platform::RunningApp> Desktop::frontmostApplication() {
  count("frontmostApplication");
  if (!frontmost_) return std::nullopt;
  const auto* a = appFor(*frontmost_);
  if (!a) return std::nullopt;
  return runningApp(a->pid, a->bundleId, a->name);
}

std::optional<platform::RunningApp> Desktop::runningApplication(int32_t pid) {
  count("runningApplication");
  const auto* a = appFor(pid);
  if (!a) return std::nullopt;
  return runningApp(a->pid, a->bundleId, a->name);
}

void Desktop::activate(int32_t pid) {
  count("activate");
  const auto* a = appFor(pid);
  if (!a) return;
  activations_.push_back(pid);
  if (a->activateAfterMs <= 0) {
    frontmost_ = pid;
    return;
  }
  loop_.postAfter(a->activateAfterMs / 1000.0, [this, pid] {
    if (appFor(pid)) frontmost_ = pid;
  });
}

void Desktop::setAccessoryActivationPolicy() {
  count("setAccessoryActivationPolicy");
  accessoryPolicy_ = true;
}

// ---- Screens ----

std::vector<Rect> Desktop::frames() {
  count("frames");
  return screens_;
}

// ---- Pasteboards ----

int64_t Desktop::changeCount() {
  count("changeCount");
  return changeCount_;
}

void Desktop::readString(std::function<void(std::optional<std::string>)> done) {
  count("string");
  double delay = pasteboardOurs_ ? 0 : ownerReadDelayMs_;
  loop_.postAfter(delay / 1000.0, [this, done = std::move(done)] { done(pasteboardText()); });
}

std::optional<int32_t> Desktop::ownerPid() {
  count("ownerPid");
  return owner_;
}

int64_t Desktop::clearContents() {
  count("clearContents");
  writePasteboard({}, true, std::nullopt);
  return changeCount_;
}

bool Desktop::setString(const std::string& text, bool transient) {
  count("setString");
  // Writing needs ownership, which clearing the pasteboard takes.
  if (!pasteboardOurs_) return false;
  if (items_.empty()) items_.emplace_back();
  auto& flavours = items_.front().flavours;
  auto has = [&flavours](std::string_view type) {
    return std::find_if(flavours.begin(), flavours.end(),
                        [type](const auto& f) { return f.first == type; });
  };
  if (auto it = has(kPlainTextFlavour); it != flavours.end()) {
    it->second = text;
  } else {
    flavours.emplace_back(kPlainTextFlavour, text);
  }
  if (transient && has(kTransientFlavour) == flavours.end()) {
    flavours.emplace_back(kTransientFlavour, "");
  }
  return true;
}

void Desktop::takeSnapshot(std::function<void(platform::PasteboardSnapshot)> done) {
  count("snapshot");
  double delay = pasteboardOurs_ ? 0 : ownerReadDelayMs_;
  bool whole = pasteboardOurs_ || ownerGivesWhole_;
  int64_t started = changeCount_;
  loop_.postAfter(delay / 1000.0, [this, done = std::move(done), whole, started] {
    done(platform::PasteboardSnapshot{items_, whole && changeCount_ == started});
  });
}

int64_t Desktop::restore(const platform::PasteboardSnapshot& snapshot) {
  count("restore");
  if (snapshot.complete) writePasteboard(snapshot.items, true, std::nullopt);
  return changeCount_;
}

int64_t Desktop::dragChangeCount() {
  count("dragChangeCount");
  return dragChangeCount_;
}

// ---- Key events ----

namespace {
struct SourceState {
  int stateId = 0;
};
struct KeyState {
  uint16_t keyCode = 0;
  bool down = false;
  uint64_t flags = 0;
  bool hadSource = false;
};
}  // namespace

std::optional<platform::EventSource> Desktop::createSource(int stateId) {
  count("createSource");
  if (failSource_) return std::nullopt;
  return platform::EventSource{std::make_shared<SourceState>(SourceState{stateId})};
}

std::optional<platform::KeyEvent> Desktop::createKeyboardEvent(const platform::EventSource* source,
                                                               uint16_t keyCode, bool keyDown) {
  count("createKeyboardEvent");
  for (const auto& [code, down] : failKeyEvents_) {
    if (code == keyCode && (!down || *down == keyDown)) return std::nullopt;
  }
  bool hadSource = source != nullptr && source->handle != nullptr;
  return platform::KeyEvent{std::make_shared<KeyState>(KeyState{keyCode, keyDown, 0, hadSource})};
}

void Desktop::setFlags(platform::KeyEvent& event, uint64_t flags) {
  count("setFlags");
  if (auto state = std::static_pointer_cast<KeyState>(event.handle)) state->flags = flags;
}

void Desktop::post(int tap, const platform::KeyEvent& event) {
  count("post");
  auto state = std::static_pointer_cast<KeyState>(event.handle);
  if (!state) return;
  PostedKey key{state->keyCode,   state->down,           state->flags, tap,
                state->hadSource, frontmost_.value_or(0)};
  postedKeys_.push_back(key);
  reactToKey(key);
}

std::optional<std::string> Desktop::focusedIdOf(AppState& app) {
  auto it = app.attrs.find("AXFocusedUIElement");
  if (it == app.attrs.end() || it->second.error != 0) return std::nullopt;
  const auto* handle = it->second.value.get<AXElement>();
  if (!handle) return std::nullopt;
  Target t = resolve(*handle);
  if (t.error != 0 || !t.element) return std::nullopt;
  return handle->as<ElementRef>()->id;
}

void Desktop::reactToKey(const PostedKey& key) {
  if (!key.down || !masksMeet(key.flags, platform::kEventFlagMaskCommand)) return;
  if (key.keyCode != kKeyC && key.keyCode != kKeyV) return;
  AppState* app = frontmost_ ? appFor(*frontmost_) : nullptr;
  if (!app) return;
  int32_t pid = app->pid;
  if (key.keyCode == kKeyC) {
    const CopyReaction& reaction = app->onCopy;
    if (reaction.kind == CopyReaction::Kind::Ignore) return;
    loop_.postAfter(reaction.afterMs / 1000.0, [this, pid, reaction] {
      AppState* a = appFor(pid);
      if (!a) return;  // quit in the meantime
      if (reaction.kind == CopyReaction::Kind::Text) {
        setPasteboard(reaction.text, !reaction.text.has_value(), pid);
        return;
      }
      auto focused = focusedIdOf(*a);
      auto text = focused ? selectedTextOf(*focused) : std::nullopt;
      if (!text || text->empty()) return;  // nothing selected: the copy writes nothing
      setPasteboard(*text, false, pid);
    });
    return;
  }
  const PasteReaction& reaction = app->onPaste;
  if (!reaction.insert) return;
  loop_.postAfter(reaction.afterMs / 1000.0, [this, pid] {
    AppState* a = appFor(pid);
    if (!a) return;
    auto id = focusedIdOf(*a);
    ElementState* focused = id ? findElement(*id) : nullptr;
    auto text = pasteboardText();
    if (!focused || !text) return;
    auto value = focused->attrs.find("AXValue");
    if (value == focused->attrs.end() || value->second.error != 0 ||
        !value->second.value.get<std::string>()) {
      return;  // not a text element
    }
    replaceSelection(*focused, *text, false);
  });
}

// ---- Monitors ----

std::optional<platform::MonitorToken> Desktop::addGlobalMonitor(uint64_t mask,
                                                                platform::MonitorHandler handler) {
  count("addGlobalMonitor");
  if (masksMeet(mask, failMonitorMask_) || !handler) return std::nullopt;
  platform::MonitorToken token = nextToken_++;
  monitors_.push_back(Monitor{token, mask, std::move(handler)});
  return token;
}

void Desktop::removeMonitor(platform::MonitorToken token) {
  count("removeMonitor");
  std::erase_if(monitors_, [token](const Monitor& m) { return m.token == token; });
}

Point Desktop::mouseLocation() {
  count("mouseLocation");
  double height = screens_.empty() ? 0 : screens_.front().size.height;
  return Point{pointer_.x, height - pointer_.y};
}

void Desktop::deliver(platform::MonitorEvent event, uint64_t mask) {
  for (const auto& monitor : monitors_) {
    if (!masksMeet(monitor.mask, mask)) continue;
    loop_.post([this, token = monitor.token, event] {
      // Removed since the event was queued: not delivered.
      auto it = std::find_if(monitors_.begin(), monitors_.end(),
                             [token](const Monitor& m) { return m.token == token; });
      if (it == monitors_.end()) return;
      platform::MonitorHandler handler = it->handler;  // it may remove itself
      handler(event);
    });
  }
}

}  // namespace wistrel::sim
