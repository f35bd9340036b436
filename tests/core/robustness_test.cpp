// Whatever arrives on standard input, the helper never crashes, writes only whole JSON lines, and
// answers every command line exactly once (some commands answer later, from the loop).
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace wistrel {
namespace {

using nlohmann::json;

// A small, trusted desktop: an editor with a focused text area, hit-testable, with a window.
void buildDesktop(sim::Harness& h) {
  h.desk.setTrusted(true);
  h.desk.setScreens({{{0, 0}, {1440, 900}}});
  auto app = h.desk.app(4242, "com.example.editor", "Editor");
  app.frontmost();
  auto window = app.window({{0, 0}, {800, 600}}, "Notes");
  auto area = app.textArea("h\xc3\xa9llo \xf0\x9f\x98\x80 world").window(window).parent(window);
  area.position({10, 10}).size({300, 200}).layout({10, 10}, 8, 16).hit({{0, 0}, {800, 600}});
  area.focus();
  app.focusedWindow(window);
}

json randomValue(std::mt19937& random) {
  switch (random() % 11) {
    case 0:
      return nullptr;
    case 1:
      return random() % 2 == 0;
    case 2:
      return static_cast<int64_t>(random() % 40) - 10;
    case 3:
      return INT64_MAX;
    case 4:
      return INT64_MIN;
    case 5:
      return 18446744073709551615ull;
    case 6:
      return 2.5;
    case 7:
      return "";
    case 8:
      return "t\xc3\xa9xt \xf0\x9f\x98\x80\n\"";
    case 9:
      return json::array({1, "a"});
    default:
      return json::object({{"k", 1}});
  }
}

TEST(Robustness, EveryCommandLineIsAnsweredExactlyOnce) {
  const std::vector<std::string> commands = {"check-permission", "request-permission",
                                             "get-focused",      "set-value",
                                             "replace-range",    "paste-fallback",
                                             "watch-focused",    "stop-watch",
                                             "watch-selection",  "stop-selection",
                                             "copy-selection",   "replace-selection",
                                             "Get-Focused",      ""};
  const std::vector<std::string> keys = {"text",     "start", "length", "intervalMs",
                                         "ownerPid", "pid",   "other"};
  std::mt19937 random(7);
  sim::Harness h;
  buildDesktop(h);
  h.start();
  std::map<std::string, int> expected;  // id -> requests sent
  std::map<std::string, int> answered;
  int borrowings = 0;  // commands that may borrow the clipboard
  auto drain = [&] {
    while (auto line = h.nextStdout()) {
      ASSERT_EQ(line->find('\n'), std::string::npos);
      json parsed = json::parse(*line);
      ASSERT_TRUE(parsed.is_object()) << *line;
      if (parsed.contains("event")) continue;
      ++answered[parsed.at("id").get<std::string>()];
    }
  };
  for (int i = 0; i < 3000; ++i) {
    json request = json::object();
    std::string id = "r" + std::to_string(i);
    request["id"] = id;
    request["cmd"] = commands[random() % commands.size()];
    for (const std::string& key : keys) {
      if (random() % 3 == 0) request[key] = randomValue(random);
    }
    h.send(request.dump());
    ++expected[id];
    const std::string& cmd = request["cmd"].get_ref<const std::string&>();
    if (cmd == "paste-fallback" || cmd == "copy-selection" || cmd == "replace-selection") {
      ++borrowings;
    }
    switch (random() % 6) {  // the user acts now and then, and time passes
      case 0:
        h.desk.user().mouseDown({50.0 + random() % 100, 20});
        break;
      case 1:
        h.desk.user().mouseUp({50.0 + random() % 300, 20}, 1 + random() % 3);
        break;
      case 2:
        h.desk.user().keyUp("a", platform::kEventFlagMaskCommand);
        break;
      default:
        break;
    }
    h.advance(static_cast<double>(random() % 120));
    drain();
  }
  // Every delayed answer is due by now: borrowings of the clipboard take turns, each holds it
  // for at most 0.52 s, and a replacement's borrowing starts 0.15 s after its request.
  h.advance(2000 + 700.0 * borrowings);
  drain();
  EXPECT_EQ(answered, expected);
}

TEST(Robustness, ArbitraryBytesLeaveTheHelperWorking) {
  using namespace std::string_literals;
  std::mt19937 random(11);
  const std::string alphabet =
      "{}[]\":,\\ \r\n\t0123456789-+.eEtrufalsn\x00\x7f\x80\xbf\xc3\xe2\xf0\xff"s;
  ASSERT_EQ(alphabet.size(), 43u);  // the NUL byte included
  sim::Harness h;
  buildDesktop(h);
  h.start();
  for (int i = 0; i < 2000; ++i) {
    std::string bytes;
    for (int n = static_cast<int>(random() % 64); n > 0; --n) {
      bytes.push_back(alphabet[random() % alphabet.size()]);
    }
    h.write(bytes);
  }
  h.write("\n");
  h.advance(2000);
  // Whatever the bytes made of it (a "{}" here and there is a request), every line is whole JSON.
  while (auto line = h.nextStdout()) EXPECT_TRUE(json::parse(*line).is_object()) << *line;
  h.send(R"({"id":"after","cmd":"check-permission"})");
  EXPECT_EQ(h.nextStdout(), R"({"data":{"trusted":true},"id":"after","ok":true})");
  EXPECT_FALSE(h.exited());
}

}  // namespace
}  // namespace wistrel
