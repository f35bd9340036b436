// The simulated desktop's semantics that the helper's logic relies on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/virtual_loop.h"

namespace wistrel::sim {
namespace {

using platform::AXValue;
using platform::kAXErrorAPIDisabled;
using platform::kAXErrorAttributeUnsupported;
using platform::kAXErrorCannotComplete;
using platform::kAXErrorFailure;
using platform::kAXErrorIllegalArgument;
using platform::kAXErrorInvalidUIElement;
using platform::kAXErrorNoValue;
using platform::kAXErrorParameterizedAttributeUnsupported;
using platform::kEventFlagMaskCommand;
using platform::kEventFlagMaskShift;
using platform::PasteboardItem;
using platform::ValueList;

constexpr int32_t kPid = 4242;
constexpr uint64_t kCmd = kEventFlagMaskCommand;

// A value as one comparable string: "text:hello", "int:7", "element:#3", "range:6,5", ...
std::string describe(const Value& v) {
  if (v.isMissing()) return "missing";
  if (const auto* s = v.get<std::string>()) return "text:" + *s;
  if (const auto* i = v.get<int64_t>()) return "int:" + std::to_string(*i);
  if (const auto* d = v.get<double>()) return "double:" + std::to_string(*d);
  if (const auto* b = v.get<bool>()) return std::string("bool:") + (*b ? "true" : "false");
  if (const auto* e = v.get<AXElement>()) {
    auto ref = e->as<ElementRef>();
    if (ref->kind == ElementRef::Kind::Application) return "app:" + std::to_string(ref->pid);
    return "element:" + ref->id;
  }
  if (const auto* list = v.get<ValueList>()) {
    std::string out = "list:";
    for (const auto& item : *list) out += "[" + describe(item) + "]";
    return out;
  }
  const auto& typed = *v.get<AXValue>();
  if (const auto* r = std::get_if<Range>(&typed.data)) {
    return "range:" + std::to_string(r->location) + "," + std::to_string(r->length);
  }
  if (const auto* r = std::get_if<Rect>(&typed.data)) {
    return "rect:" + std::to_string(r->origin.x) + "," + std::to_string(r->origin.y) + "," +
           std::to_string(r->size.width) + "," + std::to_string(r->size.height);
  }
  return "typed:" + std::to_string(static_cast<int>(typed.type()));
}

class SimDesktop : public ::testing::Test {
 protected:
  SimDesktop() {
    desk.setTrusted(true);
    desk.setScreens({{{0, 0}, {1440, 900}}});
  }

  // code, then the value read (as described), e.g. "0 text:hello" or "-25205 missing".
  std::string read(const AXElement& e, const std::string& attribute) {
    Value out;
    AXError code = desk.copyAttributeValue(e, attribute, out);
    return std::to_string(code) + " " + describe(out);
  }

  AXError set(const ElementBuilder& e, const std::string& attribute, Value v) {
    return desk.setAttributeValue(e.handle(), attribute, v);
  }

  // The snapshot as it arrives, on the loop.
  platform::PasteboardSnapshot snapshot() {
    std::optional<platform::PasteboardSnapshot> got;
    desk.takeSnapshot([&](platform::PasteboardSnapshot s) { got = std::move(s); });
    loop.runDue();
    EXPECT_TRUE(got.has_value());
    return got.value_or(platform::PasteboardSnapshot{});
  }

  platform::VirtualLoop loop;
  Desktop desk{loop};
  AppBuilder app = desk.app(kPid, "com.example.editor", "Editor").frontmost();
};

TEST_F(SimDesktop, AttributeReadsGiveRawValuesAndChosenCodes) {
  auto field = app.textField("hello world").select(6, 5).focus();
  auto button = app.element("AXButton");
  button.fails("AXTitle", kAXErrorCannotComplete).attr("AXValue", val(3));
  button.attr("AXHelp", Value{}).attr("AXEnabled", val(true)).attr("AXScale", val(1.5));
  button.attr("AXChildren", desk.refs({field.id()}));
  auto listed = app.textArea("abc").select(0, 3).attr("AXSelectedText", val("listed wins"));
  auto rangeFails = app.textArea("abc").fails("AXSelectedTextRange", kAXErrorNoValue);
  auto valueFails = app.element("AXTextArea").fails("AXValue", kAXErrorFailure).select(0, 1);

  struct Case {
    std::string name;
    AXElement element;
    std::string attribute;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"string", field.handle(), "AXRole", "0 text:AXTextField"},
      {"text value", field.handle(), "AXValue", "0 text:hello world"},
      {"range", field.handle(), "AXSelectedTextRange", "0 range:6,5"},
      {"derived selected text", field.handle(), "AXSelectedText", "0 text:world"},
      {"listed selected text wins", listed.handle(), "AXSelectedText", "0 text:listed wins"},
      {"derived text takes the range's failure", rangeFails.handle(), "AXSelectedText",
       "-25212 missing"},
      {"derived text takes the value's failure", valueFails.handle(), "AXSelectedText",
       "-25200 missing"},
      {"unlisted", field.handle(), "AXTitle", "-25205 missing"},
      {"failing read", button.handle(), "AXTitle", "-25204 missing"},
      {"null is success without a value", button.handle(), "AXHelp", "0 missing"},
      {"integer", button.handle(), "AXValue", "0 int:3"},
      {"boolean", button.handle(), "AXEnabled", "0 bool:true"},
      {"floating", button.handle(), "AXScale", "0 double:1.500000"},
      {"list of elements", button.handle(), "AXChildren", "0 list:[element:" + field.id() + "]"},
      {"no selected text on a non-text element", button.handle(), "AXSelectedText",
       "-25205 missing"},
      {"app attribute", app.handle(), "AXFocusedUIElement", "0 element:" + field.id()},
      {"app attribute unlisted", app.handle(), "AXFocusedWindow", "-25205 missing"},
      {"app element of a pid without an app", desk.createApplication(999), "AXRole",
       "-25204 missing"},
      {"system-wide lists nothing", desk.createSystemWide(), "AXRole", "-25205 missing"},
      {"no handle", AXElement{}, "AXRole", "-25201 missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.element, c.attribute), c.expected) << c.name;
}

TEST_F(SimDesktop, UntrustedEveryAccessibilityRequestFailsWithApiDisabled) {
  auto field = app.textField("abc").layout({0, 0}, 5, 10).hit({{0, 0}, {100, 100}}).focus();
  desk.setTrusted(false);
  Value out;
  AXElement hit;
  int32_t pid = 7;
  EXPECT_EQ(desk.copyAttributeValue(field.handle(), "AXValue", out), kAXErrorAPIDisabled);
  EXPECT_EQ(desk.copyAttributeValue(app.handle(), "AXFocusedUIElement", out), kAXErrorAPIDisabled);
  EXPECT_EQ(desk.copyParameterizedAttributeValue(field.handle(), "AXBoundsForRange",
                                                 rangeValue(0, 1), out),
            kAXErrorAPIDisabled);
  EXPECT_EQ(desk.copyElementAtPosition(desk.createSystemWide(), 5, 5, hit), kAXErrorAPIDisabled);
  EXPECT_EQ(set(field, "AXValue", val("changed")), kAXErrorAPIDisabled);
  EXPECT_EQ(desk.setAttributeValue(app.handle(), "AXManualAccessibility", val(true)),
            kAXErrorAPIDisabled);
  EXPECT_EQ(desk.getPid(field.handle(), pid), kAXErrorAPIDisabled);
  EXPECT_EQ(pid, 7);
  EXPECT_EQ(desk.textOf(field.id()), "abc");
  EXPECT_TRUE(desk.manualAccessibility().empty());
  EXPECT_FALSE(desk.isProcessTrusted());
}

TEST_F(SimDesktop, PromptGrantsOnlyWhenTheUserWould) {
  desk.setTrusted(false);
  EXPECT_FALSE(desk.isProcessTrustedWithPrompt());
  EXPECT_FALSE(desk.isProcessTrusted());
  desk.setGrantOnPrompt(true);
  EXPECT_FALSE(desk.isProcessTrustedWithPrompt());  // answered before the user decides
  EXPECT_TRUE(desk.isProcessTrusted());
  EXPECT_TRUE(desk.isProcessTrustedWithPrompt());
  EXPECT_EQ(desk.prompts(), 2);  // no prompt once trusted
}

TEST_F(SimDesktop, ReplacedRemovedAndQuitElementsAreInvalid) {
  auto field = app.textField("abc").focus();
  AXElement before = field.handle();
  int32_t pid = 0;
  EXPECT_EQ(desk.getPid(before, pid), 0);
  EXPECT_EQ(pid, kPid);

  field.replace();
  EXPECT_EQ(read(before, "AXValue"), "-25202 missing");
  EXPECT_EQ(set(field, "AXValue", val("x")), 0);  // a fresh handle works
  EXPECT_EQ(desk.setAttributeValue(before, "AXValue", val("y")), kAXErrorInvalidUIElement);
  // The app's focused element follows the element to its new incarnation.
  Value focused;
  ASSERT_EQ(desk.copyAttributeValue(app.handle(), "AXFocusedUIElement", focused), 0);
  EXPECT_TRUE(desk.equal(*focused.get<AXElement>(), field.handle()));
  EXPECT_FALSE(desk.equal(*focused.get<AXElement>(), before));

  auto other = app.textField("other");
  AXElement otherHandle = other.handle();
  desk.remove(other.id());
  EXPECT_EQ(read(otherHandle, "AXRole"), "-25202 missing");

  AXElement current = field.handle();
  desk.quit(kPid);
  EXPECT_EQ(read(current, "AXValue"), "-25202 missing");
  EXPECT_EQ(desk.getPid(current, pid), kAXErrorInvalidUIElement);
  EXPECT_EQ(read(app.handle(), "AXFocusedUIElement"), "-25204 missing");
  EXPECT_FALSE(desk.frontmostApplication().has_value());
  EXPECT_FALSE(desk.runningApplication(kPid).has_value());
}

TEST_F(SimDesktop, EqualComparesWhatHandlesDenote) {
  auto a = app.element("AXButton");
  auto b = app.element("AXButton");
  EXPECT_TRUE(desk.equal(a.handle(), a.handle()));
  EXPECT_TRUE(desk.equal(*a.ref().get<AXElement>(), a.handle()));
  EXPECT_FALSE(desk.equal(a.handle(), b.handle()));
  EXPECT_TRUE(desk.equal(desk.createApplication(kPid), app.handle()));
  EXPECT_FALSE(desk.equal(desk.createApplication(kPid), desk.createApplication(7)));
  EXPECT_FALSE(desk.equal(app.handle(), a.handle()));
  EXPECT_TRUE(desk.equal(desk.createSystemWide(), desk.createSystemWide()));
}

// Text edits count UTF-16 code units: "a😀b" is 4 units long, the emoji 2 of them.
TEST_F(SimDesktop, TextEditsKeepValueAndSelectionConsistentInUtf16Units) {
  struct Case {
    std::string name;
    Range selection;
    std::string attribute;
    Value value;
    AXError code;
    std::string value_after;
    Range range_after;
  };
  const std::string text = "a\U0001F600b";
  std::vector<Case> cases = {
      {"replace the emoji", {1, 2}, "AXSelectedText", val("xy"), 0, "axyb", {3, 0}},
      {"insert at the caret",
       {3, 0},
       "AXSelectedText",
       val("\U0001F600"),
       0,
       "a\U0001F600\U0001F600b",
       {5, 0}},
      {"delete the selection", {0, 4}, "AXSelectedText", val(""), 0, "", {0, 0}},
      {"select to the end", {0, 0}, "AXSelectedTextRange", rangeValue(4, 0), 0, text, {4, 0}},
      {"range past the end",
       {0, 0},
       "AXSelectedTextRange",
       rangeValue(2, 3),
       kAXErrorIllegalArgument,
       text,
       {0, 0}},
      {"range starting past the end",
       {0, 0},
       "AXSelectedTextRange",
       rangeValue(5, 0),
       kAXErrorIllegalArgument,
       text,
       {0, 0}},
      {"negative range",
       {0, 0},
       "AXSelectedTextRange",
       rangeValue(-1, 1),
       kAXErrorIllegalArgument,
       text,
       {0, 0}},
      {"range of another type",
       {0, 0},
       "AXSelectedTextRange",
       pointValue(1, 1),
       kAXErrorIllegalArgument,
       text,
       {0, 0}},
      {"selection outside the text",
       {3, 9},
       "AXSelectedText",
       val("x"),
       kAXErrorIllegalArgument,
       text,
       {3, 9}},
      {"selected text that is not a string",
       {1, 2},
       "AXSelectedText",
       val(5),
       kAXErrorIllegalArgument,
       text,
       {1, 2}},
      {"whole value: caret to the end",
       {1, 2},
       "AXValue",
       val("\U0001F600\U0001F600"),
       0,
       "\U0001F600\U0001F600",
       {4, 0}},
  };
  for (const auto& c : cases) {
    auto field = app.textField(text).select(c.selection.location, c.selection.length);
    EXPECT_EQ(set(field, c.attribute, c.value), c.code) << c.name;
    EXPECT_EQ(desk.textOf(field.id()), c.value_after) << c.name;
    EXPECT_EQ(desk.selectionOf(field.id()), c.range_after) << c.name;
  }
}

TEST_F(SimDesktop, SelectedTextIsCutFromUtf16Units) {
  const std::string text = "a\U0001F600b";
  auto field = app.textField(text);
  struct Case {
    Range range;
    std::string expected;
  };
  std::vector<Case> cases = {
      {{1, 2}, "\U0001F600"},
      {{2, 2},
       "\uFFFD"
       "b"},                // the low half alone
      {{0, 2}, "a\uFFFD"},  // the high half alone
      {{3, 40}, "b"},       // held to the text
      {{4, 0}, ""},
  };
  for (const auto& c : cases) {
    field.select(c.range.location, c.range.length);
    EXPECT_EQ(read(field.handle(), "AXSelectedText"), "0 text:" + c.expected)
        << c.range.location << "," << c.range.length;
  }
}

TEST_F(SimDesktop, SetsFollowSettableCodes) {
  auto field = app.textField("abc");
  field.settable("AXValue", kAXErrorCannotComplete);
  EXPECT_EQ(set(field, "AXValue", val("x")), kAXErrorCannotComplete);
  EXPECT_EQ(desk.textOf(field.id()), "abc");
  EXPECT_EQ(set(field, "AXTitle", val("t")), kAXErrorAttributeUnsupported);

  auto button = app.element("AXButton");
  EXPECT_EQ(set(button, "AXValue", val("x")), kAXErrorAttributeUnsupported);  // not text
  button.settable("AXValue");
  EXPECT_EQ(set(button, "AXValue", val(7)), 0);
  EXPECT_EQ(read(button.handle(), "AXValue"), "0 int:7");

  // Asking an app to expose its elements: accepted unless it says otherwise, recorded either way.
  EXPECT_EQ(desk.setAttributeValue(app.handle(), "AXManualAccessibility", val(true)), 0);
  auto refuses = desk.app(77).settable("AXManualAccessibility", kAXErrorAttributeUnsupported);
  EXPECT_EQ(desk.setAttributeValue(refuses.handle(), "AXManualAccessibility", val(true)),
            kAXErrorAttributeUnsupported);
  EXPECT_EQ(desk.setAttributeValue(desk.createApplication(5), "AXManualAccessibility", val(true)),
            kAXErrorCannotComplete);
  EXPECT_EQ(desk.manualAccessibility(), (std::vector<int32_t>{kPid, 77}));
  EXPECT_EQ(read(app.handle(), "AXManualAccessibility"), "0 bool:true");
  EXPECT_EQ(desk.setAttributeValue(app.handle(), "AXFocusedUIElement", val(1)),
            kAXErrorAttributeUnsupported);
}

// What an element says when asked whether an attribute can be set agrees with what a set of it
// does: a read-only attribute says no, an element or application that cannot answer fails.
TEST_F(SimDesktop, SettableAnswersAgreeWithSets) {
  auto field = app.textField("abc");
  auto button = app.element("AXButton").attr("AXValue", val(1));
  struct Case {
    const char* name;
    std::function<AXElement()> element;
    const char* attribute;
    std::function<void()> knob;
    AXError error;
    bool settable;
  };
  auto fieldHandle = [&] { return field.handle(); };
  const Case cases[] = {
      {"a text element's text", fieldHandle, "AXValue", [] {}, 0, true},
      {"its selection", fieldHandle, "AXSelectedTextRange", [] {}, 0, true},
      {"read-only", fieldHandle, "AXValue",
       [&] { field.settable("AXValue", kAXErrorAttributeUnsupported); }, 0, false},
      {"a set that fails is still settable", fieldHandle, "AXValue",
       [&] { field.settable("AXValue", kAXErrorFailure); }, 0, true},
      {"the application does not answer", fieldHandle, "AXValue",
       [&] { field.settable("AXValue", kAXErrorCannotComplete); }, kAXErrorCannotComplete, false},
      {"takes writes and ignores them", fieldHandle, "AXSelectedText",
       [&] { field.ignores("AXSelectedText"); }, 0, true},
      {"a listed attribute of a text element", fieldHandle, "AXRole", [] {}, 0, false},
      {"an attribute it does not have", fieldHandle, "AXTitle", [] {}, kAXErrorAttributeUnsupported,
       false},
      {"a value that is no text", [&] { return button.handle(); }, "AXValue", [] {}, 0, false},
      {"an application exposing its elements", [&] { return app.handle(); },
       "AXManualAccessibility", [] {}, 0, true},
      {"a stale element", [&] { return field.handle(); }, "AXValue", [&] { field.replace(); },
       kAXErrorInvalidUIElement, false},
  };
  for (const Case& c : cases) {
    field = app.textField("abc");
    AXElement element = c.element();
    c.knob();
    bool settable = !c.settable;
    EXPECT_EQ(desk.isAttributeSettable(element, c.attribute, settable), c.error) << c.name;
    EXPECT_EQ(settable, c.settable) << c.name;
  }
  // An ignored write changes nothing and says it worked.
  field.ignores("AXValue");
  EXPECT_EQ(set(field, "AXValue", val("new")), 0);
  EXPECT_EQ(desk.textOf(field.id()), "abc");
  desk.setTrusted(false);
  bool settable = true;
  EXPECT_EQ(desk.isAttributeSettable(field.handle(), "AXValue", settable), kAXErrorAPIDisabled);
}

TEST_F(SimDesktop, BoundsForRange) {
  auto laidOut = app.textField("hello").layout({100, 50}, 7, 18);
  auto fixed = app.textField("hello").bounds(rectValue(1, 2, 3, 4));
  auto failing = app.textField("hello").boundsFail(kAXErrorCannotComplete);
  auto none = app.textField("hello");
  auto bounds = [&](const ElementBuilder& e, const std::string& attribute, Value parameter) {
    Value out;
    AXError code = desk.copyParameterizedAttributeValue(e.handle(), attribute, parameter, out);
    return std::to_string(code) + " " + describe(out);
  };
  EXPECT_EQ(bounds(laidOut, "AXBoundsForRange", rangeValue(2, 3)),
            "0 rect:114.000000,50.000000,21.000000,18.000000");
  EXPECT_EQ(bounds(fixed, "AXBoundsForRange", rangeValue(0, 1)),
            "0 rect:1.000000,2.000000,3.000000,4.000000");
  EXPECT_EQ(bounds(failing, "AXBoundsForRange", rangeValue(0, 1)), "-25204 missing");
  EXPECT_EQ(bounds(none, "AXBoundsForRange", rangeValue(0, 1)), "-25213 missing");
  EXPECT_EQ(bounds(laidOut, "AXStringForRange", rangeValue(0, 1)), "-25213 missing");
  EXPECT_EQ(bounds(laidOut, "AXBoundsForRange", pointValue(0, 1)), "-25201 missing");
  EXPECT_TRUE(desk.createRangeValue(1, 2).has_value());
  desk.failRangeValues(true);
  EXPECT_FALSE(desk.createRangeValue(1, 2).has_value());
}

TEST_F(SimDesktop, HitTestRegionsAreHalfOpenAndTheFirstMatchWins) {
  auto a = app.element("AXTextArea").hit({{100, 100}, {50, 20}});
  auto b = app.element("AXGroup").hit({{100, 100}, {200, 200}});
  auto gone = app.element("AXButton").hit({{0, 0}, {10, 10}});
  desk.remove(gone.id());
  desk.addHitRegion({{{500, 500}, {10, 10}}, "", kAXErrorCannotComplete});
  auto elsewhere = desk.app(77).element("AXButton").hit({{0, 0}, {20, 20}});

  auto at = [&](const AXElement& root, float x, float y) {
    AXElement out;
    AXError code = desk.copyElementAtPosition(root, x, y, out);
    return code != 0 ? std::to_string(code) : "element:" + out.as<ElementRef>()->id;
  };
  AXElement sw = desk.createSystemWide();
  struct Case {
    float x, y;
    std::string expected;
  };
  std::vector<Case> cases = {
      {100, 100, "element:" + a.id()},  // top-left corner is inside
      {149.5f, 119.5f, "element:" + a.id()},
      {150, 110, "element:" + b.id()},  // right edge of a is outside
      {120, 120, "element:" + b.id()},  // bottom edge of a is outside
      {99.9f, 150, "-25200"},
      {300, 150, "-25200"},                 // right edge of b
      {5, 5, "element:" + elsewhere.id()},  // a removed element is no longer hit
      {505, 505, "-25204"},                 // a region that fails
  };
  for (const auto& c : cases) EXPECT_EQ(at(sw, c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_EQ(at(app.handle(), 5, 5), "-25200");  // an app element only finds its own
  EXPECT_EQ(at(a.handle(), 120, 110), "-25201");
}

TEST_F(SimDesktop, MouseLocationIsThePointerInBottomLeftSpace) {
  desk.setPointer({100, 300});
  EXPECT_EQ(desk.mouseLocation(), (Point{100, 600}));
  desk.setScreens({{{0, 0}, {1920, 1080}}, {{1920, 0}, {800, 600}}});
  EXPECT_EQ(desk.mouseLocation(), (Point{100, 780}));  // the primary screen's height only
  desk.setScreens({});
  desk.setPointer({5, 7});
  EXPECT_EQ(desk.mouseLocation(), (Point{5, -7}));
}

TEST_F(SimDesktop, PasteboardCountsChangesAndNeedsClearingBeforeWriting) {
  desk.setPasteboard("user text");
  EXPECT_EQ(desk.changeCount(), 1);
  EXPECT_FALSE(desk.setString("ours", false));  // another app owns it
  EXPECT_EQ(desk.pasteboardText(), "user text");

  EXPECT_EQ(desk.clearContents(), 2);
  EXPECT_FALSE(desk.pasteboardText().has_value());
  EXPECT_TRUE(desk.setString("ours", true));
  EXPECT_TRUE(desk.setString("ours again", true));
  EXPECT_EQ(desk.changeCount(), 2);  // writing after the clear is the same change
  EXPECT_EQ(desk.pasteboardText(), "ours again");
  EXPECT_TRUE(desk.pasteboardTransient());
  EXPECT_FALSE(desk.pasteboardHasOther());
  ASSERT_EQ(desk.pasteboardItems().size(), 1u);
  EXPECT_EQ(desk.pasteboardItems()[0].flavours.size(), 2u);

  desk.setPasteboard(std::nullopt, true);  // an image, no text
  EXPECT_EQ(desk.changeCount(), 3);
  EXPECT_FALSE(desk.pasteboardText().has_value());
  EXPECT_TRUE(desk.pasteboardHasOther());
  EXPECT_FALSE(desk.pasteboardTransient());
  EXPECT_FALSE(desk.setString("lost ownership", false));
}

TEST_F(SimDesktop, SnapshotAndRestoreGiveBackEveryItemAndFlavour) {
  std::vector<PasteboardItem> items = {
      {{{std::string(kPlainTextFlavour), "one"}, {"public.rtf", "{\\rtf one}"}}},
      {{{std::string(kOtherFlavour), "\x89PNG"}}},
  };
  desk.setPasteboardItems(items);
  auto saved = snapshot();
  EXPECT_EQ(saved.items, items);
  EXPECT_TRUE(saved.complete);
  desk.clearContents();
  desk.setString("borrowed", true);
  int64_t before = desk.changeCount();
  EXPECT_EQ(desk.restore(saved), before + 1);
  EXPECT_EQ(desk.pasteboardItems(), items);
  EXPECT_EQ(desk.pasteboardText(), "one");
  EXPECT_FALSE(desk.pasteboardTransient());
  EXPECT_TRUE(desk.pasteboardHasOther());
  EXPECT_TRUE(desk.setString("restored is ours", false));  // the restore took ownership

  EXPECT_EQ(desk.dragChangeCount(), 0);
  desk.drag();
  EXPECT_EQ(desk.dragChangeCount(), 1);
}

// Another owner's content takes its read delay to arrive; an owner that cannot give all of it,
// or a change while it is read, makes the snapshot incomplete, and an incomplete snapshot is
// never restored.
TEST_F(SimDesktop, SnapshotsOfAnotherOwnerArriveLateAndSayWhetherTheyAreWhole) {
  struct Case {
    const char* name;
    double delayMs;
    bool whole;
    bool changeMidway;
    bool complete;
  };
  const Case cases[] = {
      {"slow owner", 400, true, false, true},
      {"owner that cannot give everything", 30, false, false, false},
      {"change while reading", 100, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.setPasteboard("theirs", true, kPid);
    desk.setPasteboardOwnerReads(c.delayMs, c.whole);
    std::optional<platform::PasteboardSnapshot> got;
    desk.takeSnapshot([&](platform::PasteboardSnapshot s) { got = std::move(s); });
    loop.runDue();
    if (c.delayMs > 1) {
      loop.advance(c.delayMs - 1);
      EXPECT_FALSE(got.has_value());
    }
    if (c.changeMidway) desk.setPasteboard("newer");
    loop.advance(1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->complete, c.complete);
    if (!got->complete) {
      int64_t count = desk.changeCount();
      EXPECT_EQ(desk.restore(*got), count);
      EXPECT_FALSE(desk.pasteboardOurs());
    }
  }
}

// A manager that takes over copies each change and offers it as the new owner: the same content,
// no change of count, not ours any more. When the helper ends, content that lives with its owner
// goes with it, unless a manager keeps it.
TEST_F(SimDesktop, ClipboardManagersTakeOverAndKeepWhatTheHelperHeld) {
  constexpr int32_t kManager = 77;
  desk.setContentLivesWithOwner(true);
  desk.setClipboardManager(kManager, /*takesOver=*/true);
  desk.clearContents();
  desk.setString("ours", true);
  int64_t count = desk.changeCount();
  loop.runDue();
  EXPECT_EQ(desk.changeCount(), count);
  EXPECT_EQ(desk.pasteboardOwner(), kManager);
  EXPECT_EQ(desk.ownerPid(), kManager);
  EXPECT_FALSE(desk.setString("not without clearing", false));

  for (bool manager : {true, false}) {
    SCOPED_TRACE(manager ? "with a manager" : "without one");
    desk.setClipboardManager(manager ? std::optional<int32_t>(kManager) : std::nullopt, false);
    desk.restore(platform::PasteboardSnapshot{{PasteboardItem{{{"public.png", "img"}}}}});
    desk.helperEnded();
    EXPECT_EQ(desk.pasteboardItems().empty(), !manager);
  }
}

// A desktop that withholds something from the helper: the helper is told in Platform::limits, and
// the services fail as such a desktop's would, while other applications go on as before.
TEST_F(SimDesktop, LimitsWithholdTheirServiceAndReachThePlatform) {
  struct NullStreams : platform::Streams {
    void writeStdout(std::string_view) override {}
    void writeStderr(std::string_view) override {}
  } streams;
  EXPECT_TRUE(desk.platform(streams).limits.empty());
  desk.setLimits({"clipboard", "keys", "selection-watch"});
  EXPECT_EQ(desk.platform(streams).limits,
            (std::vector<std::string>{"clipboard", "keys", "selection-watch"}));

  // The clipboard: nothing read, nothing written; another application still writes it.
  desk.setPasteboard("user", true, 7);
  const auto userItems = desk.pasteboardItems();
  const int64_t count = desk.changeCount();
  auto saved = snapshot();
  EXPECT_FALSE(saved.complete);
  EXPECT_TRUE(saved.items.empty());
  std::optional<std::optional<std::string>> text;
  desk.readString([&](std::optional<std::string> t) { text = std::move(t); });
  loop.runDue();
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(text->has_value());
  EXPECT_EQ(desk.clearContents(), count);
  EXPECT_FALSE(desk.setString("ours", true));
  EXPECT_EQ(desk.restore(platform::PasteboardSnapshot{{PasteboardItem{{{"public.png", "x"}}}}}),
            count);
  EXPECT_EQ(desk.pasteboardItems(), userItems);
  EXPECT_EQ(desk.pasteboardOwner(), 7);
  desk.setPasteboard("copied later", false, 8);
  EXPECT_EQ(desk.changeCount(), count + 1);

  // Keys and global input.
  EXPECT_FALSE(desk.createSource(0));
  EXPECT_FALSE(desk.createKeyboardEvent(nullptr, 8, true));
  EXPECT_FALSE(desk.addGlobalMonitor(platform::kEventMaskLeftMouseDown, [](const auto&) {}));

  // Each limit withholds only its own service.
  desk.setLimits({"keys"});
  EXPECT_TRUE(snapshot().complete);
  EXPECT_TRUE(desk.addGlobalMonitor(platform::kEventMaskLeftMouseDown, [](const auto&) {}));
  EXPECT_FALSE(desk.createKeyboardEvent(nullptr, 8, true));
  desk.setLimits({"selection-watch"});
  EXPECT_TRUE(desk.createKeyboardEvent(nullptr, 8, true));
  EXPECT_FALSE(desk.addGlobalMonitor(platform::kEventMaskKeyDown, [](const auto&) {}));
}

class SimKeys : public SimDesktop {
 protected:
  // Posts key-down then key-up of `keyCode` with `flags`, as the helper's keystroke code does.
  void press(uint16_t keyCode, uint64_t flags) {
    auto source = desk.createSource(0);
    for (bool down : {true, false}) {
      auto event = desk.createKeyboardEvent(source ? &*source : nullptr, keyCode, down);
      ASSERT_TRUE(event);
      desk.setFlags(*event, flags);
      desk.post(0, *event);
    }
  }
  std::string pasteboard() { return desk.pasteboardText().value_or("<none>"); }

  ElementBuilder field = app.textField("say hello").select(4, 5).focus();
};

TEST_F(SimKeys, PostedKeysAreRecordedWithTheirFlagsAndTarget) {
  press(0, kEventFlagMaskShift);
  desk.setFrontmost(std::nullopt);
  desk.failEventSource(true);
  press(1, 0);
  std::vector<PostedKey> expected = {
      {0, true, kEventFlagMaskShift, 0, true, kPid},
      {0, false, kEventFlagMaskShift, 0, true, kPid},
      {1, true, 0, 0, false, 0},
      {1, false, 0, 0, false, 0},
  };
  EXPECT_EQ(desk.postedKeys(), expected);
  desk.failKeyEvent(9, true);
  EXPECT_FALSE(desk.createKeyboardEvent(nullptr, 9, true).has_value());
  EXPECT_TRUE(desk.createKeyboardEvent(nullptr, 9, false).has_value());
  EXPECT_TRUE(desk.createKeyboardEvent(nullptr, 8, true).has_value());
}

TEST_F(SimKeys, CommandCCopiesTheSelectionOnTheLoopAfterTheChosenDelay) {
  desk.setPasteboard("before");
  press(8, kCmd);
  EXPECT_EQ(pasteboard(), "before");  // the app has not run yet
  loop.runDue();
  EXPECT_EQ(pasteboard(), "hello");
  EXPECT_EQ(desk.changeCount(), 2);

  app.onCopy(CopyReaction::copies("late", 120));
  press(8, kCmd);
  loop.advance(119);
  EXPECT_EQ(pasteboard(), "hello");
  loop.advance(1);
  EXPECT_EQ(pasteboard(), "late");

  app.onCopy(CopyReaction::copies(std::nullopt));  // a copy without plain text
  press(8, kCmd);
  loop.runDue();
  EXPECT_EQ(pasteboard(), "<none>");
  EXPECT_TRUE(desk.pasteboardHasOther());
  EXPECT_EQ(desk.changeCount(), 4);
}

TEST_F(SimKeys, CopiesThatWriteNothing) {
  desk.setPasteboard("before");
  struct Case {
    std::string name;
    std::function<void()> arrange;
    uint16_t key;
    uint64_t flags;
  };
  std::vector<Case> cases = {
      {"app ignores it", [&] { app.onCopy(CopyReaction::ignore()); }, 8, kCmd},
      {"nothing selected", [&] { field.select(2, 0); }, 8, kCmd},
      {"no command flag", [] {}, 8, kEventFlagMaskShift},
      {"another key", [] {}, 7, kCmd},
      {"no app in front", [&] { desk.setFrontmost(std::nullopt); }, 8, kCmd},
      {"app quits before it copies",
       [&] {
         app.onCopy(CopyReaction::copies("x", 50));
         press(8, kCmd);
         desk.quit(kPid);
       },
       8, kCmd},
  };
  for (const auto& c : cases) {
    app.onCopy(CopyReaction::selection());
    field.select(4, 5);
    desk.setFrontmost(kPid);
    c.arrange();
    press(c.key, c.flags);
    loop.advance(1000);
    EXPECT_EQ(pasteboard(), "before") << c.name;
    EXPECT_EQ(desk.changeCount(), 1) << c.name;
  }
}

TEST_F(SimKeys, CommandVInsertsThePasteboardTextAtTheSelection) {
  desk.setPasteboard("\U0001F600");
  press(9, kCmd);
  EXPECT_EQ(desk.textOf(field.id()), "say hello");  // not before the app runs
  loop.runDue();
  EXPECT_EQ(desk.textOf(field.id()), "say \U0001F600");
  EXPECT_EQ(desk.selectionOf(field.id()), (Range{6, 0}));

  app.onPaste(PasteReaction::inserts(30));
  desk.setPasteboard("!");
  press(9, kCmd);
  loop.advance(29);
  EXPECT_EQ(desk.textOf(field.id()), "say \U0001F600");
  loop.advance(1);
  EXPECT_EQ(desk.textOf(field.id()), "say \U0001F600!");

  app.onPaste(PasteReaction::ignore());
  press(9, kCmd);
  loop.advance(100);
  EXPECT_EQ(desk.textOf(field.id()), "say \U0001F600!");
}

TEST_F(SimDesktop, UserEventsReachMatchingMonitorsThroughTheLoop) {
  std::string timeline;
  auto record = [&](std::string name) {
    return [&, name](const platform::MonitorEvent& e) {
      Point p = desk.mouseLocation();
      timeline += name + "(" + std::to_string(static_cast<int>(e.type)) +
                  " clicks=" + std::to_string(e.clickCount) +
                  " flags=" + std::to_string(e.modifierFlags) +
                  " chars=" + e.charactersIgnoringModifiers.value_or("-") + " at " +
                  std::to_string(static_cast<int>(p.x)) + "," +
                  std::to_string(static_cast<int>(p.y)) + ") ";
    };
  };
  auto buttons = desk.addGlobalMonitor(
      platform::kEventMaskLeftMouseDown | platform::kEventMaskLeftMouseUp, record("buttons"));
  auto keys = desk.addGlobalMonitor(platform::kEventMaskKeyDown, record("keys"));
  desk.failMonitors(platform::kEventMaskScrollWheel);
  EXPECT_FALSE(desk.addGlobalMonitor(platform::kEventMaskScrollWheel, record("scroll")));
  ASSERT_TRUE(buttons && keys);
  EXPECT_EQ(desk.monitorMasks(), (std::vector<uint64_t>{platform::kEventMaskLeftMouseDown |
                                                            platform::kEventMaskLeftMouseUp,
                                                        platform::kEventMaskKeyDown}));

  desk.user().mouseDown({10, 20});
  EXPECT_EQ(timeline, "");  // delivered by the loop, not during the call
  loop.runDue();
  desk.user().mouseUp({40, 20}, 2, kEventFlagMaskShift);
  loop.runDue();
  desk.user().keyUp("a", kCmd);  // nobody watches key-up
  desk.user().scroll({1, 1});    // nor scrolling (its monitor failed to install)
  desk.user().keyDown(std::nullopt);
  loop.runDue();
  EXPECT_EQ(timeline,
            "buttons(0 clicks=1 flags=0 chars=- at 10,880) "
            "buttons(1 clicks=2 flags=131072 chars=- at 40,880) "
            "keys(2 clicks=0 flags=0 chars=- at 1,899) ");

  // Posted key events are never delivered to monitors.
  timeline.clear();
  auto event = desk.createKeyboardEvent(nullptr, 0, true);
  desk.post(0, *event);
  loop.runDue();
  EXPECT_EQ(timeline, "");

  // A monitor removed before its queued event runs does not get it.
  desk.user().keyDown("x");
  desk.removeMonitor(*keys);
  loop.runDue();
  EXPECT_EQ(timeline, "");
}

// A desktop without global mouse input shows neither buttons nor scrolling nor the pointer; with
// "keys" it still lets key monitors in.
TEST_F(SimDesktop, GlobalInputDecidesWhichMonitorsInstallAndWhetherThePointerShows) {
  const uint64_t masks[] = {platform::kEventMaskLeftMouseDown,
                            platform::kEventMaskLeftMouseUp,
                            platform::kEventMaskKeyUp,
                            platform::kEventMaskKeyDown,
                            platform::kEventMaskScrollWheel,
                            platform::kEventMaskKeyUp | platform::kEventMaskLeftMouseUp};
  struct Case {
    Desktop::GlobalInput input;
    std::string installed;  // one letter per mask above: y installed, n not
    Point location;         // of the pointer at (10, 20), bottom-left space
  };
  const Case cases[] = {{Desktop::GlobalInput::All, "yyyyyy", {10, 880}},
                        {Desktop::GlobalInput::Keys, "nnyynn", {0, 900}},
                        {Desktop::GlobalInput::None, "nnnnnn", {0, 900}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    desk.setGlobalInput(c.input);
    std::string installed;
    for (uint64_t mask : masks) {
      auto token = desk.addGlobalMonitor(mask, [](const platform::MonitorEvent&) {});
      installed += token ? "y" : "n";
      if (token) desk.removeMonitor(*token);
    }
    EXPECT_EQ(installed, c.installed);
    desk.user().move({10, 20});
    EXPECT_EQ(desk.mouseLocation(), c.location);
  }
}

// The selection-changed notification: one per change of a selection, whoever makes it, delivered
// by the loop with the element and its pid; none for a caret that moves or a set that changes
// nothing, none after the observer is removed, and none where the desktop has no such service.
TEST_F(SimDesktop, SelectionChangesReachTheSelectionObservers) {
  EXPECT_FALSE(desk.addSelectionObserver([](const platform::SelectionChange&) {}));
  desk.setSelectionNotifications(true);
  EXPECT_FALSE(desk.addSelectionObserver(nullptr));

  ElementBuilder field = app.textField("hello world").focus();
  ElementBuilder label = desk.app(5151).element("AXStaticText");
  std::string timeline;
  auto observer = desk.addSelectionObserver([&](const platform::SelectionChange& change) {
    std::string id = desk.equal(change.element, field.handle())   ? "field"
                     : desk.equal(change.element, label.handle()) ? "label"
                                                                  : "?";
    timeline += id + "@" + std::to_string(change.pid) + " ";
  });
  ASSERT_TRUE(observer);
  EXPECT_EQ(desk.selectionObservers(), 1u);

  field.select(6, 5);
  EXPECT_EQ(timeline, "");  // delivered by the loop, not during the change
  loop.runDue();
  EXPECT_EQ(timeline, "field@4242 ");

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* notified;
  };
  const Step steps[] = {
      {"the same range again", [&] { field.select(6, 5); }, ""},
      {"a set of the range by a client",
       [&] { set(field, "AXSelectedTextRange", rangeValue(0, 5)); }, "field@4242 "},
      {"the selected text replaced: the selection empties",
       [&] { set(field, "AXSelectedText", val("howdy")); }, "field@4242 "},
      {"a caret that moves", [&] { field.select(2, 0); }, ""},
      {"the value set: the caret goes to the end", [&] { set(field, "AXValue", val("x")); }, ""},
      {"a listed selected text", [&] { label.attr("AXSelectedText", val("static")); },
       "label@5151 "},
      {"a set refused", [&] { set(label, "AXSelectedText", val("no")); }, ""},
      {"the value selected then emptied", [&] { field.select(0, 1).select(1, 0); },
       "field@4242 field@4242 "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    timeline.clear();
    step.change();
    loop.runDue();
    EXPECT_EQ(timeline, step.notified);
  }

  // An application's paste over the selection empties it.
  timeline.clear();
  field.select(0, 1);
  desk.setPasteboard("pasted");
  auto event = desk.createKeyboardEvent(nullptr, 9, true);
  desk.setFlags(*event, kCmd);
  desk.post(0, *event);
  loop.runDue();
  EXPECT_EQ(desk.textOf(field.id()), "pasted");
  EXPECT_EQ(timeline, "field@4242 field@4242 ");

  // Queued before the removal: not delivered.
  timeline.clear();
  field.select(0, 3);
  desk.removeSelectionObserver(*observer);
  loop.runDue();
  EXPECT_EQ(timeline, "");
  EXPECT_EQ(desk.selectionObservers(), 0u);
}

// The primary selection's changes: at each mouse-up of the user's hand (after the monitors) and
// each primaryChanged, through the loop; none after removal or where the desktop does not tell.
TEST_F(SimDesktop, PrimaryChangesFollowReleasesAndReachThePrimaryObservers) {
  EXPECT_FALSE(desk.addPrimaryObserver([] {}));
  desk.setPrimaryNotifications(true);
  std::string timeline;
  auto monitor = desk.addGlobalMonitor(platform::kEventMaskLeftMouseUp,
                                       [&](const platform::MonitorEvent&) { timeline += "up "; });
  auto observer = desk.addPrimaryObserver([&] { timeline += "primary "; });
  ASSERT_TRUE(monitor && observer);

  desk.user().mouseDown({1, 1});
  desk.user().mouseUp({5, 1});
  EXPECT_EQ(timeline, "");
  loop.runDue();
  EXPECT_EQ(timeline, "up primary ");
  desk.primaryChanged();
  loop.runDue();
  EXPECT_EQ(timeline, "up primary primary ");

  desk.primaryChanged();
  desk.removePrimaryObserver(*observer);
  loop.runDue();
  EXPECT_EQ(timeline, "up primary primary ");
  EXPECT_EQ(desk.primaryObservers(), 0u);
}

TEST_F(SimDesktop, ActivationIsRecordedAndBringsTheAppForward) {
  desk.app(77).activateAfter(150);
  desk.activate(77);
  desk.activate(999);  // no such app: nothing
  EXPECT_EQ(desk.activations(), (std::vector<int32_t>{77}));
  EXPECT_EQ(desk.frontmostApplication()->pid, kPid);
  loop.advance(149);
  EXPECT_EQ(desk.frontmostPid(), kPid);
  loop.advance(1);
  EXPECT_EQ(desk.frontmostPid(), 77);
  desk.activate(kPid);
  EXPECT_EQ(desk.frontmostPid(), kPid);

  auto front = desk.frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleId, "com.example.editor");
  EXPECT_EQ(front->localizedName, "Editor");
  EXPECT_FALSE(desk.runningApplication(77)->bundleId.has_value());
}

TEST_F(SimDesktop, CountsEveryCallByOperation) {
  auto field = app.textField("abc").focus();
  Value out;
  desk.copyAttributeValue(field.handle(), "AXRole", out);
  desk.copyAttributeValue(field.handle(), "AXRole", out);
  desk.copyAttributeValue(field.handle(), "AXValue", out);
  desk.frontmostApplication();
  desk.textOf(field.id());  // inspection is not a call
  EXPECT_EQ(desk.callCount("copyAttributeValue:AXRole"), 2);
  EXPECT_EQ(desk.callCount("copyAttributeValue:AXValue"), 1);
  EXPECT_EQ(desk.callCount("frontmostApplication"), 1);
  EXPECT_EQ(desk.totalCalls(), 4);
  desk.resetCallCounts();
  EXPECT_EQ(desk.totalCalls(), 0);
}

}  // namespace
}  // namespace wistrel::sim
