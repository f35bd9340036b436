#include "actions/copy_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::Value;
using sim::ElementBuilder;
using sim::val;

constexpr int32_t kPid = 4242;

class CopyCommand : public testing::SimTest {
 protected:
  // A menu item with the given shortcut character and modifiers; absent ones are not listed.
  ElementBuilder item(std::optional<Value> key, std::optional<Value> modifiers,
                      std::optional<bool> enabled = true) {
    auto e = desk.element(kPid, "AXMenuItem");
    if (key) e.attr("AXMenuItemCmdChar", *key);
    if (modifiers) e.attr("AXMenuItemCmdModifiers", *modifiers);
    if (enabled) e.attr("AXEnabled", val(*enabled));
    return e;
  }
  ElementBuilder copyItem(bool enabled = true) { return item(val("c"), val(0), enabled); }
  // A menu-bar item whose one menu holds `items`.
  ElementBuilder menu(const std::vector<ElementBuilder>& items) {
    auto m = desk.element(kPid, "AXMenu").children(items);
    return desk.element(kPid, "AXMenuBarItem").children({m});
  }
  void menuBar(const std::vector<ElementBuilder>& menus) {
    desk.app(kPid).attr("AXMenuBar", desk.element(kPid, "AXMenuBar").children(menus).ref());
  }
};

TEST_F(CopyCommand, ShortcutIsCommandC) {
  struct Case {
    const char* name;
    std::optional<Value> key, modifiers;
    bool copy;
  };
  const Case cases[] = {
      {"c, Command alone", val("c"), val(0), true},
      {"C, Command alone", val("C"), val(0), true},
      {"modifiers unlisted count as Command alone", val("c"), std::nullopt, true},
      {"modifiers as a float 0.0", val("c"), val(0.0), true},
      {"modifiers false is 0", val("c"), val(false), true},
      {"modifiers not a number count as none", val("c"), val("1"), true},
      {"Shift", val("c"), val(1), false},
      {"Option", val("c"), val(2), false},
      {"Control", val("c"), val(4), false},
      {"no Command", val("c"), val(8), false},
      {"modifiers true is 1", val("c"), val(true), false},
      {"another key", val("x"), val(0), false},
      {"no key", std::nullopt, val(0), false},
      {"key not a string", val(99), val(0), false},
      {"two letters", val("cc"), val(0), false},
      {"C with a trailing space", val("C "), val(0), false},
      {"fullwidth c", val("\uFF43"), val(0), false},
      {"c cedilla", val("\u00E7"), val(0), false},
      {"empty key", val(""), val(0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCopyCommand(platform.ax, item(c.key, c.modifiers).handle()), c.copy) << c.name;
  }
  auto unreadable = item(val("c"), std::nullopt);
  unreadable.fails("AXMenuItemCmdModifiers", platform::kAXErrorCannotComplete);
  EXPECT_TRUE(isCopyCommand(platform.ax, unreadable.handle()));
}

TEST_F(CopyCommand, FirstCommandCItemOfTheMenuBarDecides) {
  struct Case {
    const char* name;
    std::function<void()> build;
    bool enabled;
  };
  const Case cases[] = {
      {"no menu bar", [] {}, false},
      {"menu bar not an element", [this] { desk.app(kPid).attr("AXMenuBar", val("menu")); }, false},
      {"enabled Copy in the Edit menu",
       [this] {
         menuBar({menu({item(val("q"), val(0))}), menu({item(val("z"), val(0)), copyItem()})});
       },
       true},
      {"disabled Copy", [this] { menuBar({menu({copyItem(false)})}); }, false},
      {"enabled state unreadable",
       [this] { menuBar({menu({item(val("c"), val(0), std::nullopt)})}); }, false},
      {"enabled state as a number",
       [this] {
         menuBar({menu({item(val("c"), val(0), std::nullopt).attr("AXEnabled", val(1))})});
       },
       true},
      {"Command+Shift+C first is skipped",
       [this] {
         menuBar({menu({item(val("C"), val(1)), copyItem()})});
       },
       true},
      {"disabled in an earlier menu, enabled in a later one",
       [this] {
         menuBar({menu({copyItem(false)}), menu({copyItem(true)})});
       },
       false},
      {"only in a submenu",
       [this] {
         auto submenu = desk.element(kPid, "AXMenu").children({copyItem()});
         auto parent = item(val("e"), val(0)).children({submenu});
         menuBar({menu({parent})});
       },
       false},
      {"children of a menu-bar item unreadable, Copy in the next",
       [this] {
         auto broken = desk.element(kPid, "AXMenuBarItem");
         broken.fails("AXChildren", platform::kAXErrorCannotComplete);
         menuBar({broken, menu({copyItem()})});
       },
       true},
      {"a menu-bar item with two menus: the second is searched too",
       [this] {
         auto first = desk.element(kPid, "AXMenu").children({item(val("a"), val(0))});
         auto second = desk.element(kPid, "AXMenu").children({copyItem()});
         menuBar({desk.element(kPid, "AXMenuBarItem").children({first, second})});
       },
       true},
      {"no Command+C anywhere", [this] { menuBar({menu({item(val("c"), val(8))})}); }, false},
  };
  for (const Case& c : cases) {
    desk.app(kPid).reset();
    c.build();
    EXPECT_EQ(copyCommandEnabled(platform.ax, kPid), c.enabled) << c.name;
  }
  EXPECT_FALSE(copyCommandEnabled(platform.ax, 999));  // no such application
}

}  // namespace
}  // namespace wistrel
