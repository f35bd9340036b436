// The accessibility service's writes: values, selections and focus, and which attributes take
// them.
#include "platform/atspi/accessibility_parts.h"
#include "platform/atspi/roles.h"
#include "platform/atspi/text_units.h"

namespace wistrel::atspi {

namespace {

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

}  // namespace

AXError Accessibility::setAttributeValue(const AXElement& handle, const std::string& attribute,
                                         const Value& value) {
  if (!bus_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr) return kAXErrorIllegalArgument;
  if (element->kind == Element::Kind::Application) {
    if (attribute != "AXManualAccessibility") return kAXErrorAttributeUnsupported;
    // Toolkits that hide their objects until asked look at the desktop-wide switch.
    bus_.enableAccessibilitySwitch();
    return kAXErrorSuccess;
  }
  if (element->kind != Element::Kind::Object) return kAXErrorAttributeUnsupported;
  AtspiAccessible* accessible = element->accessible;
  Calls calls(bus_, accessible);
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
  if (!bus_.accessibilityReady()) return kAXErrorAPIDisabled;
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
  Calls calls(bus_, accessible);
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

}  // namespace wistrel::atspi
