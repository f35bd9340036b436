#include "access/element_access.h"

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::kAXErrorCannotComplete;
using sim::pointValue;
using sim::rangeValue;
using sim::rectValue;
using sim::sizeValue;
using sim::val;

class ElementAccess : public testing::SimTest {
 protected:
  sim::AppBuilder app = desk.app(42, "com.example.editor", "Editor").frontmost();
};

TEST_F(ElementAccess, TypedReadsConvertOrGiveNothing) {
  auto e = app.element("AXTextField");
  e.attr("str", val("")).attr("num", val(7)).attr("flt", val(-2.9)).attr("yes", val(true));
  e.attr("no", val(false)).attr("pt", pointValue(1, 2)).attr("el", app.element().ref());
  e.fails("bad", kAXErrorCannotComplete).attr("nothing", platform::Value{});
  AXElement h = e.handle();

  EXPECT_EQ(attrString(state, h, "str"), "");
  EXPECT_EQ(attrString(state, h, "num"), std::nullopt);
  EXPECT_EQ(attrString(state, h, "bad"), std::nullopt);
  EXPECT_EQ(attrString(state, h, "nothing"), std::nullopt);
  EXPECT_EQ(attrString(state, h, "unlisted"), std::nullopt);

  EXPECT_EQ(attrInt(state, h, "num"), 7);
  EXPECT_EQ(attrInt(state, h, "flt"), -2);  // toward zero
  EXPECT_EQ(attrInt(state, h, "yes"), 1);   // a boolean is a number
  EXPECT_EQ(attrInt(state, h, "str"), std::nullopt);
  EXPECT_EQ(attrInt(state, h, "bad"), std::nullopt);

  EXPECT_EQ(attrBool(state, h, "yes"), true);
  EXPECT_EQ(attrBool(state, h, "no"), false);
  EXPECT_EQ(attrBool(state, h, "num"), true);
  EXPECT_EQ(attrBool(state, h, "str"), std::nullopt);

  EXPECT_TRUE(attrElement(state, h, "el").has_value());
  EXPECT_FALSE(attrElement(state, h, "str").has_value());
  EXPECT_FALSE(attrElement(state, h, "pt").has_value());

  e.attr("AXSelectedTextRange", pointValue(1, 2));
  EXPECT_EQ(selectedTextRange(state, h), std::nullopt);
  e.attr("AXSelectedTextRange", rangeValue(3, 4));
  EXPECT_EQ(selectedTextRange(state, h), (Range{3, 4}));
  e.attr("AXPosition", sizeValue(1, 2));
  EXPECT_EQ(axPosition(state, h), std::nullopt);
  e.attr("AXPosition", pointValue(1.5, -2)).attr("AXSize", sizeValue(30, 40));
  EXPECT_EQ(axPosition(state, h), (Point{1.5, -2}));
  EXPECT_EQ(axSize(state, h), (Size{30, 40}));
}

TEST_F(ElementAccess, ChildrenAndParent) {
  auto parent = app.element("AXGroup");
  auto a = app.element("AXButton");
  auto b = app.element("AXButton");
  AXElement h = parent.handle();
  EXPECT_TRUE(childElements(state, h).empty());  // no attribute
  parent.children({a, b});
  auto children = childElements(state, h);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_TRUE(state.platform.ax.equal(children[0], a.handle()));
  EXPECT_TRUE(state.platform.ax.equal(children[1], b.handle()));
  parent.attr("AXChildren", platform::Value{platform::ValueList{a.ref(), val("text")}});
  EXPECT_TRUE(childElements(state, h).empty());  // not a list of elements
  parent.fails("AXChildren", kAXErrorCannotComplete);
  EXPECT_TRUE(childElements(state, h).empty());

  a.parent(parent);
  auto up = parentOf(state, a.handle());
  ASSERT_TRUE(up.has_value());
  EXPECT_TRUE(state.platform.ax.equal(*up, h));
  a.attr("AXParent", val("not an element"));
  EXPECT_FALSE(parentOf(state, a.handle()).has_value());
}

TEST_F(ElementAccess, FocusedElementOfTheFrontmostApplication) {
  auto field = app.textField("abc");
  EXPECT_FALSE(copyFocusedElement(state).has_value());  // nothing focused yet
  field.focus();
  auto focused = copyFocusedElement(state);
  ASSERT_TRUE(focused.has_value());
  EXPECT_TRUE(state.platform.ax.equal(focused->element, field.handle()));
  EXPECT_EQ(focused->app.pid, 42);
  EXPECT_EQ(focused->app.bundleId, "com.example.editor");

  app.attr("AXFocusedUIElement", val("a string"));
  EXPECT_FALSE(copyFocusedElement(state).has_value());
  field.focus();
  desk.setTrusted(false);
  EXPECT_FALSE(copyFocusedElement(state).has_value());
  desk.setTrusted(true);
  desk.setFrontmost(std::nullopt);
  EXPECT_FALSE(copyFocusedElement(state).has_value());
}

TEST_F(ElementAccess, TopLeftPointUsesThePrimaryScreenHeight) {
  desk.setScreens({{{0, 0}, {1920, 1080}}, {{1920, 0}, {800, 600}}});
  EXPECT_EQ(topLeftPoint(state, {0, 0}), (Point{0, 1080}));
  EXPECT_EQ(topLeftPoint(state, {50, 1080}), (Point{50, 0}));
  EXPECT_EQ(topLeftPoint(state, {2000, 100}), (Point{2000, 980}));  // second screen: same height
  desk.setScreens({});
  EXPECT_EQ(topLeftPoint(state, {5, 7}), (Point{5, -7}));
}

TEST_F(ElementAccess, RolesAndSecureFields) {
  for (const char* role : {"AXTextArea", "AXTextField", "AXComboBox", "AXSearchField"}) {
    EXPECT_TRUE(isEditableRole(role)) << role;
  }
  for (const char* role : {"AXButton", "", "axtextfield", "AXTEXTAREA", "AXSecureTextField"}) {
    EXPECT_FALSE(isEditableRole(role)) << role;
  }
  EXPECT_TRUE(isSecure(state, app.element("AXTextField").subrole("AXSecureTextField").handle()));
  EXPECT_TRUE(isSecure(state, app.element("AXSecureTextField").handle()));
  EXPECT_FALSE(isSecure(state, app.element().handle()));
  EXPECT_FALSE(isSecure(state, app.element("AXTextField").subrole("AXSearchField").handle()));
}

TEST_F(ElementAccess, WindowsAndFrames) {
  auto window = app.window({{10, 20}, {300, 200}}, "Doc");
  auto field = app.textField("x").window(window);
  EXPECT_TRUE(state.platform.ax.equal(*windowOf(state, window.handle()), window.handle()));
  EXPECT_TRUE(state.platform.ax.equal(*windowOf(state, field.handle()), window.handle()));
  EXPECT_FALSE(windowOf(state, app.element("AXButton").handle()).has_value());
  EXPECT_EQ(windowFrame(state, window.handle()), (Rect{{10, 20}, {300, 200}}));
  window.unlist("AXSize");
  EXPECT_EQ(windowFrame(state, window.handle()), std::nullopt);
}

TEST_F(ElementAccess, HitTestingPidsAndBounds) {
  auto field = app.textField("hello").hit({{100, 100}, {50, 20}});
  EXPECT_TRUE(state.platform.ax.equal(*elementAt(state, {100, 100}), field.handle()));
  EXPECT_FALSE(elementAt(state, {150, 100}).has_value());  // half-open
  EXPECT_FALSE(elementAt(state, {1e300, -1e300}).has_value());
  EXPECT_EQ(elementPid(state, field.handle()), 42);
  desk.setTrusted(false);
  EXPECT_EQ(elementPid(state, field.handle()), 0);
  EXPECT_FALSE(elementAt(state, {100, 100}).has_value());
  desk.setTrusted(true);

  AXElement h = field.handle();
  EXPECT_EQ(boundsForRange(state, h, 0, 1), std::nullopt);  // no bounds
  field.layout({100, 100}, 7, 18);
  EXPECT_EQ(boundsForRange(state, h, 2, 3), (Rect{{114, 100}, {21, 18}}));
  field.bounds(pointValue(1, 1));
  EXPECT_EQ(boundsForRange(state, h, 2, 3), std::nullopt);
  field.bounds(rectValue(1, 2, 3, 4));
  desk.failRangeValues(true);
  EXPECT_EQ(boundsForRange(state, h, 2, 3), std::nullopt);
}

}  // namespace
}  // namespace wistrel
