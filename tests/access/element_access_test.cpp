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

  EXPECT_EQ(attrString(platform.ax, h, "str"), "");
  EXPECT_EQ(attrString(platform.ax, h, "num"), std::nullopt);
  EXPECT_EQ(attrString(platform.ax, h, "bad"), std::nullopt);
  EXPECT_EQ(attrString(platform.ax, h, "nothing"), std::nullopt);
  EXPECT_EQ(attrString(platform.ax, h, "unlisted"), std::nullopt);

  EXPECT_EQ(attrInt(platform.ax, h, "num"), 7);
  EXPECT_EQ(attrInt(platform.ax, h, "flt"), -2);  // toward zero
  EXPECT_EQ(attrInt(platform.ax, h, "yes"), 1);   // a boolean is a number
  EXPECT_EQ(attrInt(platform.ax, h, "str"), std::nullopt);
  EXPECT_EQ(attrInt(platform.ax, h, "bad"), std::nullopt);

  EXPECT_EQ(attrBool(platform.ax, h, "yes"), true);
  EXPECT_EQ(attrBool(platform.ax, h, "no"), false);
  EXPECT_EQ(attrBool(platform.ax, h, "num"), true);
  EXPECT_EQ(attrBool(platform.ax, h, "str"), std::nullopt);

  EXPECT_TRUE(attrElement(platform.ax, h, "el").has_value());
  EXPECT_FALSE(attrElement(platform.ax, h, "str").has_value());
  EXPECT_FALSE(attrElement(platform.ax, h, "pt").has_value());

  e.attr("AXSelectedTextRange", pointValue(1, 2));
  EXPECT_EQ(selectedTextRange(platform.ax, h), std::nullopt);
  e.attr("AXSelectedTextRange", rangeValue(3, 4));
  EXPECT_EQ(selectedTextRange(platform.ax, h), (Range{3, 4}));
  e.attr("AXPosition", sizeValue(1, 2));
  EXPECT_EQ(axPosition(platform.ax, h), std::nullopt);
  e.attr("AXPosition", pointValue(1.5, -2)).attr("AXSize", sizeValue(30, 40));
  EXPECT_EQ(axPosition(platform.ax, h), (Point{1.5, -2}));
  EXPECT_EQ(axSize(platform.ax, h), (Size{30, 40}));
}

TEST_F(ElementAccess, ChildrenAndParent) {
  auto parent = app.element("AXGroup");
  auto a = app.element("AXButton");
  auto b = app.element("AXButton");
  AXElement h = parent.handle();
  EXPECT_TRUE(childElements(platform.ax, h).empty());  // no attribute
  parent.children({a, b});
  auto children = childElements(platform.ax, h);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_TRUE(state.platform.ax.equal(children[0], a.handle()));
  EXPECT_TRUE(state.platform.ax.equal(children[1], b.handle()));
  parent.attr("AXChildren", platform::Value{platform::ValueList{a.ref(), val("text")}});
  EXPECT_TRUE(childElements(platform.ax, h).empty());  // not a list of elements
  parent.fails("AXChildren", kAXErrorCannotComplete);
  EXPECT_TRUE(childElements(platform.ax, h).empty());

  a.parent(parent);
  auto up = parentOf(platform.ax, a.handle());
  ASSERT_TRUE(up.has_value());
  EXPECT_TRUE(state.platform.ax.equal(*up, h));
  a.attr("AXParent", val("not an element"));
  EXPECT_FALSE(parentOf(platform.ax, a.handle()).has_value());
}

TEST_F(ElementAccess, FocusedElementOfTheFrontmostApplication) {
  auto field = app.textField("abc");
  EXPECT_FALSE(copyFocusedElement(platform).has_value());  // nothing focused yet
  field.focus();
  auto focused = copyFocusedElement(platform);
  ASSERT_TRUE(focused.has_value());
  EXPECT_TRUE(state.platform.ax.equal(focused->element, field.handle()));
  EXPECT_EQ(focused->app.pid, 42);
  EXPECT_EQ(focused->app.bundleId, "com.example.editor");

  app.attr("AXFocusedUIElement", val("a string"));
  EXPECT_FALSE(copyFocusedElement(platform).has_value());
  field.focus();
  desk.setTrusted(false);
  EXPECT_FALSE(copyFocusedElement(platform).has_value());
  desk.setTrusted(true);
  desk.setFrontmost(std::nullopt);
  EXPECT_FALSE(copyFocusedElement(platform).has_value());
}

TEST_F(ElementAccess, TopLeftPointUsesThePrimaryScreenHeight) {
  desk.setScreens({{{0, 0}, {1920, 1080}}, {{1920, 0}, {800, 600}}});
  EXPECT_EQ(topLeftPoint(platform.screens, {0, 0}), (Point{0, 1080}));
  EXPECT_EQ(topLeftPoint(platform.screens, {50, 1080}), (Point{50, 0}));
  EXPECT_EQ(topLeftPoint(platform.screens, {2000, 100}),
            (Point{2000, 980}));  // second screen: same height
  desk.setScreens({});
  EXPECT_EQ(topLeftPoint(platform.screens, {5, 7}), (Point{5, -7}));
}

TEST_F(ElementAccess, RolesAndSecureFields) {
  for (const char* role : {"AXTextArea", "AXTextField", "AXComboBox", "AXSearchField"}) {
    EXPECT_TRUE(isEditableRole(role)) << role;
  }
  for (const char* role : {"AXButton", "", "axtextfield", "AXTEXTAREA", "AXSecureTextField"}) {
    EXPECT_FALSE(isEditableRole(role)) << role;
  }
  EXPECT_TRUE(
      isSecure(platform.ax, app.element("AXTextField").subrole("AXSecureTextField").handle()));
  EXPECT_TRUE(isSecure(platform.ax, app.element("AXSecureTextField").handle()));
  EXPECT_FALSE(isSecure(platform.ax, app.element().handle()));
  EXPECT_FALSE(isSecure(platform.ax, app.element("AXTextField").subrole("AXSearchField").handle()));
}

TEST_F(ElementAccess, WindowsAndFrames) {
  auto window = app.window({{10, 20}, {300, 200}}, "Doc");
  auto field = app.textField("x").window(window);
  EXPECT_TRUE(state.platform.ax.equal(*windowOf(platform.ax, window.handle()), window.handle()));
  EXPECT_TRUE(state.platform.ax.equal(*windowOf(platform.ax, field.handle()), window.handle()));
  EXPECT_FALSE(windowOf(platform.ax, app.element("AXButton").handle()).has_value());
  EXPECT_EQ(windowFrame(platform.ax, window.handle()), (Rect{{10, 20}, {300, 200}}));
  window.unlist("AXSize");
  EXPECT_EQ(windowFrame(platform.ax, window.handle()), std::nullopt);
}

TEST_F(ElementAccess, HitTestingPidsAndBounds) {
  auto field = app.textField("hello").hit({{100, 100}, {50, 20}});
  EXPECT_TRUE(state.platform.ax.equal(*elementAt(platform.ax, {100, 100}), field.handle()));
  EXPECT_FALSE(elementAt(platform.ax, {150, 100}).has_value());  // half-open
  EXPECT_FALSE(elementAt(platform.ax, {1e300, -1e300}).has_value());
  EXPECT_EQ(elementPid(platform.ax, field.handle()), 42);
  desk.setTrusted(false);
  EXPECT_EQ(elementPid(platform.ax, field.handle()), 0);
  EXPECT_FALSE(elementAt(platform.ax, {100, 100}).has_value());
  desk.setTrusted(true);

  AXElement h = field.handle();
  EXPECT_EQ(boundsForRange(platform.ax, h, 0, 1), std::nullopt);  // no bounds
  field.layout({100, 100}, 7, 18);
  EXPECT_EQ(boundsForRange(platform.ax, h, 2, 3), (Rect{{114, 100}, {21, 18}}));
  field.bounds(pointValue(1, 1));
  EXPECT_EQ(boundsForRange(platform.ax, h, 2, 3), std::nullopt);
  field.bounds(rectValue(1, 2, 3, 4));
  desk.failRangeValues(true);
  EXPECT_EQ(boundsForRange(platform.ax, h, 2, 3), std::nullopt);
}

}  // namespace
}  // namespace wistrel
