// The scenario runner: that every kind of expectation can fail, not only pass, and that the
// desktop part of the format loads and checks what it says.
#include "harness/scenario_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/scenario.h"
#include "platform/virtual_loop.h"

namespace wistrel::sim {
namespace {

// The helper's ready line, as written and as a JSON string in a scenario file.
const std::string kReady = R"({"event":"ready","version":")" WISTREL_VERSION R"("})";
const std::string kReadyInJson = R"({\"event\":\"ready\",\"version\":\")" WISTREL_VERSION R"(\"})";

ScenarioResult run(const std::string& text, std::ostream* trace = nullptr) {
  return runScenario(ScenarioJson::parse(text), trace);
}

TEST(ScenarioMatch, ComparesNumberKindsAndKeys) {
  struct Case {
    const char* expected;
    const char* actual;
    bool subset;
    bool matches;
  };
  std::vector<Case> cases = {
      {R"({"n":5})", R"({"n":5})", false, true},
      {R"({"n":5})", R"({"n":5.0})", false, false},
      {R"({"n":5.0})", R"({"n":5})", false, false},
      {R"({"n":5.0})", R"({"n":5.0})", false, true},
      {R"({"n":-1})", R"({"n":-1})", false, true},
      {R"({"n":18446744073709551615})", R"({"n":-1})", false, false},
      {R"({"n":1})", R"({"n":true})", true, false},
      {R"({"n":null})", R"({})", true, false},
      {R"({"a":1})", R"({"a":1,"b":2})", false, false},
      {R"({"a":1})", R"({"a":1,"b":2})", true, true},
      {R"({"d":{"x":1}})", R"({"d":{"x":1,"y":2}})", true, true},
      {R"({"d":{"x":1}})", R"({"d":{"x":1,"y":2}})", false, false},
      {R"({"l":[1,2]})", R"({"l":[1,2,3]})", true, false},
      {R"({"l":[{"x":1}]})", R"({"l":[{"x":1,"y":0}]})", true, true},
      {R"({"s":"a"})", R"({"s":"A"})", false, false},
  };
  for (const auto& c : cases) {
    auto diff = matchJson(ScenarioJson::parse(c.expected), ScenarioJson::parse(c.actual), c.subset);
    EXPECT_EQ(!diff.has_value(), c.matches) << c.expected << " vs " << c.actual;
  }
  EXPECT_EQ(matchJson(ScenarioJson::parse(R"({"d":{"x":5}})"),
                      ScenarioJson::parse(R"({"d":{"x":5.0}})"), false),
            "d.x: expected 5, got 5.0");
}

TEST(ScenarioRunner, PassesAFullExchange) {
  std::ostringstream trace;
  auto r = run(R"({
    "desktop": {"trusted": false, "grantOnPrompt": true},
    "steps": [
      {"expectStderr": ")" +
                   kReadyInJson + R"("},
      {"send": {"id": "1", "cmd": "request-permission"}},
      {"expect": {"id": "1", "ok": true, "data": {"trusted": false}}},
      {"advance": 80},
      {"user": {"mouseDown": [10, 20]}},
      {"send": {"id": "2", "cmd": "check-permission"}},
      {"expectLine": "{\"data\":{\"trusted\":true},\"id\":\"2\",\"ok\":true}"},
      {"expectDesktop": {"trusted": true, "prompts": 1}},
      {"eof": true},
      {"expectExit": true}
    ]})",
               &trace);
  EXPECT_TRUE(r.passed) << r.message;
  EXPECT_EQ(
      trace.str(),
      "       0 ms  helper stderr   " + kReady + "\n" +
          "       0 ms  host -> helper  {\"id\":\"1\",\"cmd\":\"request-permission\"}\n"
          "       0 ms  helper -> host  {\"data\":{\"trusted\":false},\"id\":\"1\",\"ok\":true}\n"
          "       0 ms  advance 80 ms\n"
          "      80 ms  user {\"mouseDown\":[10,20]}\n"
          "      80 ms  host -> helper  {\"id\":\"2\",\"cmd\":\"check-permission\"}\n"
          "      80 ms  helper -> host  {\"data\":{\"trusted\":true},\"id\":\"2\",\"ok\":true}\n"
          "      80 ms  host end of input\n"
          "      80 ms  helper exited\n");
}

// Each scenario breaks exactly one expectation; the runner must stop there and say why.
TEST(ScenarioRunner, EachKindOfExpectationCanFail) {
  const std::string check = R"({"send": {"id": "1", "cmd": "check-permission"}})";
  struct Case {
    std::string name;
    std::string steps;
    std::optional<size_t> step;
    std::string message_start;
  };
  std::vector<Case> cases = {
      {"wrong value",
       check + R"(, {"expect": {"id": "1", "ok": true, "data": {"trusted": false}}})", 1,
       "steps[1] expect: data.trusted: expected false, got true"},
      {"key missing from expect", check + R"(, {"expect": {"id": "1", "ok": true}})", 1,
       "steps[1] expect: data: not expected"},
      {"expectSubset wrong", check + R"(, {"expectSubset": {"ok": false}})", 1,
       "steps[1] expectSubset: ok: expected false, got true"},
      {"expect with no line", R"({"expect": {"id": "1"}})", 0,
       "steps[0] expect: no unread stdout line"},
      {"expectLine differs", check + R"(, {"expectLine": "{\"id\":\"1\",\"ok\":true}"})", 1,
       "steps[1] expectLine: expected"},
      {"expectNone with a line", check + R"(, {"expectNone": true})", 1,
       "steps[1] expectNone: unread stdout line"},
      {"expectStderr differs", R"({"expectStderr": "ready"})", 0, "steps[0] expectStderr:"},
      {"expectStderrNone with the ready line", R"({"expectStderrNone": true})", 0,
       "steps[0] expectStderrNone: unread stderr line " + kReady},
      {"expectExit while running", R"({"expectExit": true})", 0,
       "steps[0] expectExit: the process has not ended"},
      {"expectDesktop differs", R"({"expectDesktop": {"pasteboard": "x"}})", 0,
       "steps[0] expectDesktop pasteboard: expected \"x\", got null"},
      {"unread line at the end", check, std::nullopt,
       "end: 1 stdout line left unread, the first: {\"data\":{\"trusted\":true}"},
      {"input after the end of input", R"({"eof": true}, )" + check, 1,
       "steps[1] input after the end of input"},
      {"unknown step", R"({"sned": "x"})", 0, "steps[0] unknown step \"sned\""},
      {"invalid change", R"({"desktop": {"quit": 5}})", 0, "steps[0] desktop.quit: no app"},
  };
  for (const auto& c : cases) {
    auto r = run(R"({"steps": [)" + c.steps + "]}");
    EXPECT_FALSE(r.passed) << c.name;
    EXPECT_EQ(r.step, c.step) << c.name;
    EXPECT_EQ(r.message.substr(0, c.message_start.size()), c.message_start)
        << c.name << ": " << r.message;
  }
}

TEST(ScenarioRunner, NumberKindsAreStrictAgainstRealOutput) {
  const std::string desktop = R"("desktop": {"frontmost": 1,
      "apps": [{"pid": 1, "attributes": {"AXFocusedUIElement": {"element": "f"}}}],
      "elements": {"f": {"pid": 1, "attributes": {"AXRole": "AXTextField", "AXValue": "abc",
                                                  "AXSelectedTextRange": {"range": [2, 0]}}}}})";
  auto step = [&](const char* expected) {
    return run("{" + desktop + R"(, "steps": [{"send": {"id": "1", "cmd": "get-focused"}},
               {"expectSubset": )" +
               expected + "}]}");
  };
  EXPECT_TRUE(step(R"({"data": {"selStart": 2}})").passed);
  auto r = step(R"({"data": {"selStart": 2.0}})");
  EXPECT_FALSE(r.passed);
  EXPECT_EQ(r.message.substr(0, 53), "steps[1] expectSubset: data.selStart: expected 2.0, g");
}

TEST(ScenarioRunner, EndOfInputInTheSameReadAsAPartialOrCompleteLine) {
  auto complete = run(R"({"steps": [
      {"write": "{\"id\":\"a\",\"cmd\":\"check-permission\"}\n", "eof": true},
      {"expectSubset": {"id": "a"}}, {"expectExit": true}]})");
  EXPECT_TRUE(complete.passed) << complete.message;
  auto partial = run(R"({"steps": [
      {"write": "{\"id\":\"a\",\"cmd\":\"check-permission\"}", "eof": true},
      {"expectExit": true}, {"expectNone": true}]})");
  EXPECT_TRUE(partial.passed) << partial.message;
}

TEST(ScenarioDesktop, LoadsDefaultsAndRejectsWhatItDoesNotKnow) {
  platform::VirtualLoop loop;
  Desktop desk(loop);
  EXPECT_EQ(loadDesktop(desk, ScenarioJson::object()), std::nullopt);
  EXPECT_TRUE(desk.trusted());
  EXPECT_EQ(desk.frames(), (std::vector<Rect>{{{0, 0}, {1440, 900}}}));
  EXPECT_EQ(desk.pasteboardChangeCount(), 0);
  EXPECT_FALSE(desk.frontmostApplication());

  struct Case {
    const char* desktop;
    const char* message_start;
  };
  std::vector<Case> cases = {
      {R"({"trusteed": true})", "desktop: unknown key \"trusteed\""},
      {R"({"frontmost": 3})", "desktop.frontmost: no app has pid 3"},
      {R"({"apps": [{"pid": 1.5}]})", "desktop.apps[0].pid: expected an integer"},
      {R"({"elements": {"e": {"pid": 1, "attributes": {"AXPosition": {"pointt": [1, 2]}}}}})",
       "desktop.elements.e.attributes.AXPosition: unknown value kind \"pointt\""},
      {R"({"elements": {"e": {"pid": 1, "attributes": {"AXSize": {"size": [1]}}}}})",
       "desktop.elements.e.attributes.AXSize.size: expected 2 numbers"},
      {R"({"hitTest": [{"rect": [0, 0, 1, 1]}]})", "desktop.hitTest[0]: a region has either"},
      {R"({"apps": [{"pid": 1, "onCopy": "paste"}]})", "desktop.apps[0].onCopy: expected"},
      {R"({"limits": "keys"})", "desktop.limits: expected a list of limits"},
      {R"({"limits": ["keyboard"]})", "desktop.limits: unknown limit \"keyboard\""},
      {R"({"limits": ["keys", "keys"]})", "desktop.limits: \"keys\" twice"},
      {R"({"globalInput": "mouse"})", "desktop.globalInput: \"all\", \"keys\" or \"none\""},
      {R"({"selectionNotifications": 1})", "desktop.selectionNotifications: expected true"},
  };
  for (const auto& c : cases) {
    Desktop fresh(loop);
    auto problem = loadDesktop(fresh, ScenarioJson::parse(c.desktop));
    ASSERT_TRUE(problem) << c.desktop;
    EXPECT_EQ(problem->substr(0, std::string(c.message_start).size()), c.message_start) << *problem;
  }
}

TEST(ScenarioDesktop, LoadsTheWorldItDescribes) {
  platform::VirtualLoop loop;
  Desktop desk(loop);
  auto problem = loadDesktop(desk, ScenarioJson::parse(R"({
    "trusted": false, "screens": [[0, 0, 800, 600]], "pointer": [10, 20], "frontmost": 7,
    "apps": [{"pid": 7, "bundleId": "com.example.notes", "name": null,
              "attributes": {"AXFocusedUIElement": {"element": "f"}}}],
    "elements": {
      "f": {"pid": 7, "attributes": {"AXValue": "hi", "AXSelectedTextRange": {"range": [0, 2]},
                                     "AXChildren": {"elements": ["g"]}, "AXTitle": {"error": -25204},
                                     "AXFrame": {"rect": [1, 2, 3, 4]}, "AXList": [1, "x"]},
            "settable": {"AXValue": -25200}, "bounds": {"layout": {"origin": [5, 6], "charWidth": 2,
                                                                   "lineHeight": 10}}},
      "g": {"pid": 7, "attributes": {}}
    },
    "hitTest": [{"rect": [0, 0, 10, 10], "element": "g"}],
    "pasteboard": {"text": "t", "other": true, "changeCount": 41},
    "dragChangeCount": 3, "limits": ["selection-watch", "keys"]
  })"));
  ASSERT_EQ(problem, std::nullopt) << *problem;
  EXPECT_FALSE(desk.trusted());
  EXPECT_EQ(desk.mouseLocation(), (Point{10, 580}));
  auto front = desk.frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleId, "com.example.notes");
  EXPECT_FALSE(front->localizedName);
  EXPECT_EQ(desk.pasteboardChangeCount(), 41);
  EXPECT_EQ(desk.pasteboardText(), "t");
  EXPECT_TRUE(desk.pasteboardHasOther());
  EXPECT_EQ(desk.dragCount(), 3);
  EXPECT_EQ(desk.selectedTextOf("f"), "hi");
  EXPECT_EQ(desk.limits(), (std::vector<std::string>{"selection-watch", "keys"}));

  desk.setTrusted(true);
  AXElement f = desk.handleOf("f");
  Value out;
  EXPECT_EQ(desk.copyAttributeValue(f, "AXTitle", out), platform::kAXErrorCannotComplete);
  ASSERT_EQ(desk.copyAttributeValue(f, "AXChildren", out), 0);
  ASSERT_EQ(out.get<platform::ValueList>()->size(), 1u);
  EXPECT_TRUE(
      desk.equal(*(*out.get<platform::ValueList>())[0].get<AXElement>(), desk.handleOf("g")));
  ASSERT_EQ(desk.copyAttributeValue(f, "AXList", out), 0);
  EXPECT_EQ(out.get<platform::ValueList>()->size(), 2u);
  EXPECT_EQ(desk.setAttributeValue(f, "AXValue", sim::val("x")), platform::kAXErrorFailure);
  ASSERT_EQ(desk.copyParameterizedAttributeValue(f, "AXBoundsForRange", rangeValue(1, 2), out), 0);
  EXPECT_EQ(std::get<Rect>(out.get<platform::AXValue>()->data), (Rect{{7, 6}, {4, 10}}));
  AXElement hit;
  ASSERT_EQ(desk.copyElementAtPosition(desk.createSystemWide(), 9.5f, 0, hit), 0);
  EXPECT_TRUE(desk.equal(hit, desk.handleOf("g")));
}

TEST(ScenarioDesktop, ChecksCountSinceTheLastCheckOfTheSameFact) {
  platform::VirtualLoop loop;
  Desktop desk(loop);
  ASSERT_EQ(loadDesktop(desk, ScenarioJson::parse(R"({"apps": [{"pid": 7}]})")), std::nullopt);
  DesktopMarks marks;
  auto check = [&](const char* facts) {
    return checkDesktop(desk, ScenarioJson::parse(facts), marks);
  };
  auto event = desk.createKeyboardEvent(nullptr, 8, true);
  desk.setFlags(*event, platform::kEventFlagMaskCommand);
  desk.post(0, *event);
  desk.activate(7);
  desk.setAttributeValue(desk.createApplication(7), "AXManualAccessibility", sim::val(true));

  EXPECT_EQ(check(R"({"keys": [[8, "down", 1048576]], "activated": [7]})"), std::nullopt);
  EXPECT_EQ(check(R"({"keys": [], "activated": [], "manualAccessibility": [7]})"), std::nullopt);
  desk.activate(7);
  EXPECT_EQ(check(R"({"activated": [7, 7]})"), "expectDesktop activated: expected [7,7], got [7]");
  EXPECT_EQ(check(R"({"keys": [[8, "up", 0]]})"),
            "expectDesktop keys: expected [[8,\"up\",0]], got []");
  EXPECT_EQ(check(R"({"manualAccessibility": [7]})"),
            "expectDesktop manualAccessibility: expected [7], got []");
}

TEST(ScenarioDesktop, ChangesApplyToTheRunningWorld) {
  platform::VirtualLoop loop;
  Desktop desk(loop);
  ASSERT_EQ(loadDesktop(desk, ScenarioJson::parse(R"({
    "apps": [{"pid": 7, "name": "Notes", "attributes": {"AXFocusedUIElement": {"element": "f"}}}],
    "elements": {"f": {"pid": 7, "attributes": {"AXValue": "one"}}}, "frontmost": 7})")),
            std::nullopt);
  AXElement before = desk.handleOf("f");
  DesktopMarks marks;
  auto change = [&](const char* c) { return changeDesktop(desk, ScenarioJson::parse(c)); };
  auto check = [&](const char* facts) {
    return checkDesktop(desk, ScenarioJson::parse(facts), marks);
  };

  EXPECT_EQ(change(R"({"set": {"element": "f", "attribute": "AXValue", "value": "two"}})"),
            std::nullopt);
  EXPECT_EQ(check(R"({"value": {"f": "two"}, "changeCount": 0})"), std::nullopt);
  // What the desktop does not allow is found at start, never changed while the helper runs.
  EXPECT_EQ(change(R"({"limits": ["keys"]})"), "desktop: unknown key \"limits\"");
  EXPECT_EQ(change(R"({"globalInput": "none"})"), "desktop: unknown key \"globalInput\"");
  EXPECT_EQ(change(R"({"primaryChanged": false})"), "desktop.primaryChanged: only true");
  EXPECT_EQ(check(R"({"observers": {"selection": 0, "primary": 0}})"), std::nullopt);
  EXPECT_EQ(check(R"({"observers": {"selection": 1}})"),
            "expectDesktop observers.selection: expected 1, got 0");
  EXPECT_EQ(change(R"({"pasteboard": {"text": "p"}, "drag": true})"), std::nullopt);
  EXPECT_EQ(check(R"({"pasteboard": "p", "changeCount": 1, "dragChangeCount": 1})"), std::nullopt);
  // An app entry changes only what it gives.
  EXPECT_EQ(change(R"({"apps": [{"pid": 7, "onCopy": "ignore"}]})"), std::nullopt);
  EXPECT_EQ(desk.runningApplication(7)->localizedName, "Notes");
  Value focused;
  EXPECT_EQ(desk.copyAttributeValue(desk.createApplication(7), "AXFocusedUIElement", focused), 0);
  // Replacing an element leaves earlier handles stale.
  EXPECT_EQ(change(R"({"elements": {"f": {"pid": 7, "attributes": {"AXValue": "new"}}}})"),
            std::nullopt);
  Value out;
  EXPECT_EQ(desk.copyAttributeValue(before, "AXValue", out), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(check(R"({"value": {"f": "new"}, "range": {"f": null}})"), std::nullopt);
  EXPECT_EQ(change(R"({"quit": 7})"), std::nullopt);
  EXPECT_EQ(check(R"({"frontmost": null})"), std::nullopt);
  EXPECT_EQ(check(R"({"value": {"f": "new"}})"), "expectDesktop.value: no element \"f\"");
}

TEST(ScenarioTool, PrintsOneLinePerFileAndTheTotals) {
  std::string dir = ::testing::TempDir();
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + name) << text;
    return dir + name;
  };
  std::string good =
      write("good.json", R"({"steps": [{"expectStderr": ")" + kReadyInJson + R"("}]})");
  std::string bad = write("bad.json", R"({"steps": [{"expectExit": true}]})");
  std::string broken = write("broken.json", R"({"steps": [)");
  std::ostringstream out, err;
  int status = runScenarioTool({good, bad, broken, dir + "missing.json"}, out, err);
  EXPECT_EQ(status, 1);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << out.str();
  EXPECT_EQ(lines[0], "PASS " + good);
  EXPECT_EQ(lines[1], "FAIL " + bad + ": steps[0] expectExit: the process has not ended");
  EXPECT_EQ(lines[2].rfind("FAIL " + broken + ": cannot parse: ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "FAIL " + dir + "missing.json: cannot read " + dir + "missing.json");
  EXPECT_EQ(lines[4], "1 passed, 3 failed");

  std::ostringstream out2;
  EXPECT_EQ(runScenarioTool({good}, out2, err), 0);
  EXPECT_EQ(out2.str(), "PASS " + good + "\n1 passed, 0 failed\n");
  EXPECT_EQ(runScenarioTool({}, out2, err), 2);
}

}  // namespace
}  // namespace wistrel::sim
