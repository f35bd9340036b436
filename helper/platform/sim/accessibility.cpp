// platform::Accessibility over the simulated desktop: attribute reads and writes, hit-testing,
// the trust queries.
#include "platform/sim/desktop.h"
#include "platform/sim/text_model.h"

namespace wistrel::sim {

using platform::kAXErrorAPIDisabled;
using platform::kAXErrorAttributeUnsupported;
using platform::kAXErrorCannotComplete;
using platform::kAXErrorFailure;
using platform::kAXErrorIllegalArgument;
using platform::kAXErrorInvalidUIElement;
using platform::kAXErrorParameterizedAttributeUnsupported;
using platform::kAXErrorSuccess;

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
  AXError result = kAXErrorSuccess;
  changeElement(element.as<ElementRef>()->id, [&] {
    if (isText && textAttribute) {
      result = setText(e, attribute, value);
    } else {
      e.attrs[attribute] = Attr{value, 0};
    }
  });
  return result;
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

}  // namespace wistrel::sim
