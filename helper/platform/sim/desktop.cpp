// The model the services share: applications, elements and their handles, the builders, and the
// record of the calls made.
#include "platform/sim/desktop.h"

#include <algorithm>

#include "platform/sim/text_model.h"

namespace wistrel::sim {

using platform::AXValue;
using platform::kAXErrorCannotComplete;
using platform::kAXErrorIllegalArgument;
using platform::kAXErrorInvalidUIElement;
using platform::ValueList;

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
  desk_->changeElement(id_, [&] {
    if (auto* e = desk_->findElement(id_)) e->attrs[name] = Desktop::Attr{std::move(value), 0};
  });
  return *this;
}

ElementBuilder& ElementBuilder::fails(const std::string& name, AXError code) {
  desk_->changeElement(id_, [&] {
    if (auto* e = desk_->findElement(id_)) e->attrs[name] = Desktop::Attr{Value{}, code};
  });
  return *this;
}

ElementBuilder& ElementBuilder::unlist(const std::string& name) {
  desk_->changeElement(id_, [&] {
    if (auto* e = desk_->findElement(id_)) e->attrs.erase(name);
  });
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

// ---- Desktop: building ----

Desktop::Desktop(platform::Loop& loop) : loop_(loop) {}

platform::Platform Desktop::platform(platform::Streams& streams) {
  return platform::Platform{*this, *this, *this, *this, *this, *this, loop_, streams, limits_};
}

bool Desktop::limited(std::string_view limit) const {
  return std::find(limits_.begin(), limits_.end(), limit) != limits_.end();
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

// ---- Handles ----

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

}  // namespace wistrel::sim
