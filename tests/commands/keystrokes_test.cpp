#include "commands/keystrokes.h"

#include <optional>
#include <string>
#include <variant>

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::kEventFlagMaskCommand;

std::vector<std::tuple<uint16_t, bool, uint64_t, bool>> posted(const sim::Desktop& desk) {
  std::vector<std::tuple<uint16_t, bool, uint64_t, bool>> keys;
  for (const auto& k : desk.postedKeys())
    keys.emplace_back(k.keyCode, k.down, k.flags, k.hadSource);
  return keys;
}

class Keystrokes : public testing::SimTest {};

TEST_F(Keystrokes, AKeySendsDownThenUpWithExactlyTheFlagsOnlyWhenPosted) {
  std::optional<KeyStroke> stroke = makeKey(platform.keys, 8, kEventFlagMaskCommand);
  ASSERT_TRUE(stroke);
  EXPECT_TRUE(desk.postedKeys().empty()) << "making a stroke sends nothing";
  postStroke(platform.keys, *stroke);
  using K = std::tuple<uint16_t, bool, uint64_t, bool>;
  EXPECT_EQ(posted(desk), (std::vector<K>{{8, true, kEventFlagMaskCommand, true},
                                          {8, false, kEventFlagMaskCommand, true}}));
  for (const auto& k : desk.postedKeys()) EXPECT_EQ(k.tap, 0);
}

TEST_F(Keystrokes, CmdVPostsCommandAroundV) {
  std::optional<KeyStroke> stroke = makeCmdV(platform.keys);
  ASSERT_TRUE(stroke);
  postStroke(platform.keys, *stroke);
  using K = std::tuple<uint16_t, bool, uint64_t, bool>;
  EXPECT_EQ(posted(desk), (std::vector<K>{{55, true, 0, true},
                                          {9, true, kEventFlagMaskCommand, true},
                                          {9, false, kEventFlagMaskCommand, true},
                                          {55, false, 0, true}}));
}

TEST_F(Keystrokes, AMissingSourceIsDoneWithout) {
  desk.failEventSource(true);
  std::optional<KeyStroke> stroke = makeCmdV(platform.keys);
  ASSERT_TRUE(stroke);
  postStroke(platform.keys, *stroke);
  using K = std::tuple<uint16_t, bool, uint64_t, bool>;
  EXPECT_EQ(posted(desk), (std::vector<K>{{55, true, 0, false},
                                          {9, true, kEventFlagMaskCommand, false},
                                          {9, false, kEventFlagMaskCommand, false},
                                          {55, false, 0, false}}));
}

// A stroke with a hole in it would land as something else (V without Command types a "v", a
// Command left down turns the user's next key into a shortcut): it is made whole or not at all.
TEST_F(Keystrokes, AStrokeAnyOfWhoseEventsCannotBeMadeIsNotMade) {
  const std::pair<uint16_t, bool> unmakeable[] = {{kVirtualKeyCommand, true},
                                                  {kVirtualKeyV, true},
                                                  {kVirtualKeyV, false},
                                                  {kVirtualKeyCommand, false}};
  for (const auto& [keyCode, down] : unmakeable) {
    SCOPED_TRACE(std::to_string(keyCode) + (down ? " down" : " up"));
    sim::Desktop fresh(loop);
    fresh.failKeyEvent(keyCode, down);
    EXPECT_FALSE(makeCmdV(fresh));
    EXPECT_TRUE(makeKey(fresh, kVirtualKeyC, kEventFlagMaskCommand)) << "a stroke without it is";
    EXPECT_TRUE(fresh.postedKeys().empty());
  }
  desk.setLimits({std::string(platform::kLimitKeys)});
  EXPECT_FALSE(makeKey(platform.keys, kVirtualKeyC, kEventFlagMaskCommand))
      << "a desktop that allows no keys makes none";
  EXPECT_TRUE(desk.postedKeys().empty());
}

}  // namespace
}  // namespace wistrel

namespace wistrel {
namespace {

using platform::kEventFlagMaskCommand;
using platform::kEventFlagMaskShift;

// How the frontmost application looks to the helper, and the stroke (or error) it gets.
struct TargetCase {
  const char* name;
  std::optional<std::string> applicationId;
  // The application's answer to the read of its focused element: an element with this subrole
  // ("" for none), or the error code of the read.
  std::variant<std::string, platform::AXError> focus;
  // The copy stroke's flags, or the error.
  std::variant<uint64_t, std::string> expected;
};

class KeyTargets : public testing::SimTest {};

TEST_F(KeyTargets, TheStrokeIsSettledFromTheApplicationAndItsFocus) {
  constexpr uint64_t plain = kEventFlagMaskCommand;
  constexpr uint64_t terminal = kEventFlagMaskCommand | kEventFlagMaskShift;
  const TargetCase cases[] = {
      {"an editor", "org.example.Editor", std::string(), plain},
      {"a terminal by its focused element", "Terminal_app", std::string("AXTerminal"), terminal},
      {"a terminal by its class", "kitty", std::string(), terminal},
      {"a terminal by the last part of its id", "org.gnome.Terminal", std::string(), terminal},
      {"a terminal by its id without accessibility", "Alacritty", platform::kAXErrorCannotComplete,
       terminal},
      {"a terminal whose copy stroke interrupts", "XTerm", platform::kAXErrorCannotComplete,
       std::string("no-safe-stroke")},
      {"the same with an accessible focus", "URxvt", std::string(), std::string("no-safe-stroke")},
      {"an application without accessibility", "Xephyr", platform::kAXErrorCannotComplete,
       std::string("focus-unreadable")},
      {"one without an id either", std::nullopt, platform::kAXErrorFailure,
       std::string("focus-unreadable")},
      {"an application that keeps its content to itself", "Chromium-browser",
       platform::kAXErrorNoValue, plain},
      {"one that does not list a focused element", "Game", platform::kAXErrorAttributeUnsupported,
       plain},
      {"a name that only contains a terminal's", "notkitty", std::string(), plain},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    desk.quit(7);
    auto app = desk.app(7, c.applicationId).frontmost();
    if (const auto* subrole = std::get_if<std::string>(&c.focus)) {
      auto field = app.textField("text");
      if (!subrole->empty()) field.subrole(*subrole);
      app.focused(field);
    } else {
      app.fails("AXFocusedUIElement", std::get<platform::AXError>(c.focus));
    }
    auto target = readKeyTarget(platform);
    if (const auto* error = std::get_if<std::string>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<std::string>(target));
      EXPECT_EQ(std::get<std::string>(target), *error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<KeyTarget>(target)) << std::get<std::string>(target);
    std::optional<KeyStroke> stroke = makeCopyStroke(platform.keys, std::get<KeyTarget>(target));
    ASSERT_TRUE(stroke);
    postStroke(platform.keys, *stroke);
    uint64_t flags = std::get<uint64_t>(c.expected);
    using K = std::tuple<uint16_t, bool, uint64_t, bool>;
    EXPECT_EQ(posted(desk), (std::vector<K>{{8, true, flags, true}, {8, false, flags, true}}));
    desk.forgetRecords();
  }
}

TEST_F(KeyTargets, NoFrontmostApplicationOrNoPermissionGivesNoTarget) {
  desk.app(7).focused(desk.textField(7, "text"));
  auto target = readKeyTarget(platform);
  ASSERT_TRUE(std::holds_alternative<std::string>(target));
  EXPECT_EQ(std::get<std::string>(target), "focus-unreadable");

  desk.setFrontmost(7);
  desk.setTrusted(false);
  target = readKeyTarget(platform);
  ASSERT_TRUE(std::holds_alternative<std::string>(target));
  EXPECT_EQ(std::get<std::string>(target), "no-permission");
}

TEST_F(KeyTargets, ATargetHoldsWhileTheSameApplicationAndElementHaveTheFocus) {
  auto editor = desk.app(7, "org.example.Editor").frontmost();
  auto field = editor.textField("one");
  auto other = editor.textField("two");
  editor.focused(field);
  auto viewer = desk.app(8, "org.example.Viewer");
  viewer.focused(viewer.textField("three"));
  auto read = readKeyTarget(platform);
  ASSERT_TRUE(std::holds_alternative<KeyTarget>(read));
  const KeyTarget target = std::get<KeyTarget>(read);

  EXPECT_TRUE(keyTargetHolds(platform, target));
  editor.focused(other);
  EXPECT_FALSE(keyTargetHolds(platform, target)) << "another element of the application";
  editor.focused(field);
  desk.setFrontmost(8);
  EXPECT_FALSE(keyTargetHolds(platform, target)) << "another application";
  desk.setFrontmost(7);
  editor.fails("AXFocusedUIElement", platform::kAXErrorCannotComplete);
  EXPECT_FALSE(keyTargetHolds(platform, target)) << "the application stopped answering";
  desk.setFrontmost(std::nullopt);
  EXPECT_FALSE(keyTargetHolds(platform, target)) << "nothing in front";

  // The same pid is asked for: another application in front is a changed focus.
  desk.setFrontmost(8);
  auto forSeven = readKeyTarget(platform, 7);
  ASSERT_TRUE(std::holds_alternative<std::string>(forSeven));
  EXPECT_EQ(std::get<std::string>(forSeven), "focus-changed");
}

TEST_F(KeyTargets, AnApplicationExposingNoFocusMustStillExposeNone) {
  auto browser = desk.app(7, "Chromium-browser").frontmost();
  browser.fails("AXFocusedUIElement", platform::kAXErrorNoValue);
  auto read = readKeyTarget(platform);
  ASSERT_TRUE(std::holds_alternative<KeyTarget>(read));
  const KeyTarget target = std::get<KeyTarget>(read);
  EXPECT_TRUE(keyTargetHolds(platform, target));
  browser.focused(browser.textField("now exposed"));
  EXPECT_FALSE(keyTargetHolds(platform, target));
}

TEST_F(KeyTargets, ATerminalKnownOnlyByItsIdIsJudgedByItsPid) {
  desk.app(7, "kitty").frontmost().fails("AXFocusedUIElement", platform::kAXErrorCannotComplete);
  desk.app(8, "org.example.Viewer");
  auto read = readKeyTarget(platform);
  ASSERT_TRUE(std::holds_alternative<KeyTarget>(read));
  const KeyTarget target = std::get<KeyTarget>(read);
  EXPECT_TRUE(keyTargetHolds(platform, target));
  desk.setFrontmost(8);
  EXPECT_FALSE(keyTargetHolds(platform, target));
}

TEST_F(KeyTargets, ATerminalPastesWithShiftOnTheVEventsOnly) {
  KeyTarget target;
  target.terminal = true;
  std::optional<KeyStroke> stroke = makePasteStroke(platform.keys, target);
  ASSERT_TRUE(stroke);
  postStroke(platform.keys, *stroke);
  constexpr uint64_t flags = kEventFlagMaskCommand | kEventFlagMaskShift;
  using K = std::tuple<uint16_t, bool, uint64_t, bool>;
  EXPECT_EQ(posted(desk), (std::vector<K>{{55, true, 0, true},
                                          {9, true, flags, true},
                                          {9, false, flags, true},
                                          {55, false, 0, true}}));
}

}  // namespace
}  // namespace wistrel
