// A long session on virtual time: a million mixed commands and a hundred thousand user events
// against a populated simulated desktop, with the clipboard changing and focus moving now and
// then. Every request must be answered exactly once, every output line must be one JSON object;
// the resident memory is printed as it goes (bench/run reports its growth). Run under
// LeakSanitizer in the sanitizer build.
//
//   wistrel_soak [COMMANDS]     (default 1000000; a user event every tenth command)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/clipboard.h"
#include "core/lifecycle.h"
#include "core/line_reader.h"
#include "core/state.h"
#include "platform/sim/desktop.h"
#include "platform/virtual_loop.h"

namespace {

using namespace wistrel;
using nlohmann::json;

// Counts and checks lines as they are written, keeping none of them.
class CheckingStreams : public platform::Streams {
 public:
  void writeStdout(std::string_view bytes) override {
    if (bytes.empty() || bytes.back() != '\n') fail("a stdout write that is not whole lines");
    json line = json::parse(bytes.substr(0, bytes.size() - 1), nullptr, false);
    if (line.is_discarded() || !line.is_object()) fail("a stdout line that is not a JSON object");
    if (line.contains("event")) {
      ++events;
      return;
    }
    ++answers;
    if (outstanding.erase(line.at("id").get<std::string>()) != 1) {
      fail("an answer to no request, or given twice");
    }
  }
  void writeStderr(std::string_view) override { ++stderrLines; }

  static void fail(const char* what) {
    std::fprintf(stderr, "soak: %s\n", what);
    std::exit(1);
  }

  uint64_t answers = 0;
  uint64_t events = 0;
  uint64_t stderrLines = 0;
  std::set<std::string> outstanding;  // ids of the requests not answered yet
};

double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}

struct Fixture {
  std::string area;
  std::string field;
};

Fixture buildDesktop(sim::Desktop& desk) {
  desk.setTrusted(true);
  desk.setScreens({{{0, 0}, {1440, 900}}});
  auto editor = desk.app(4242, "com.example.editor", "Editor");
  editor.frontmost();
  auto window = editor.window({{0, 0}, {800, 600}}, "Notes");
  auto area = editor.textArea("h\xc3\xa9llo \xf0\x9f\x98\x80 world");
  area.window(window).parent(window).position({10, 10}).size({300, 200});
  area.layout({10, 10}, 8, 16).hit({{0, 0}, {400, 300}}).select(2, 4).focus();
  auto field = editor.textField("name");
  field.window(window).parent(window).position({10, 320}).size({300, 24});
  field.layout({10, 320}, 8, 16).hit({{0, 300}, {800, 300}});
  editor.focusedWindow(window);
  desk.setPasteboard("the user's clipboard");
  return {area.id(), field.id()};
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t commands = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  platform::VirtualLoop loop;
  sim::Desktop desk(loop);
  CheckingStreams streams;
  platform::Platform platform = desk.platform(streams);
  State state(platform);
  LineReader reader;
  Fixture fixture = buildDesktop(desk);
  startHelper(state);

  std::mt19937_64 random(42);
  auto pick = [&](uint64_t n) { return random() % n; };
  const std::vector<std::string> texts = {"", "new text", "caf\xc3\xa9 \xf0\x9f\x98\x80",
                                          std::string(200, 'x'), "line\nbreak"};
  uint64_t userEvents = 0;
  double firstCheckpoint = 0;
  std::printf("commands\tresident MiB\n");
  std::printf("0\t%.1f\n", residentMiB());
  for (uint64_t n = 0; n < commands; ++n) {
    json request = {{"id", "r" + std::to_string(n)}};
    switch (pick(16)) {
      case 0:
        request["cmd"] = "check-permission";
        break;
      case 1:
        request["cmd"] = "get-focused";
        break;
      case 2:
        request["cmd"] = "set-value";
        request["text"] = texts[pick(texts.size())];
        break;
      case 3:
        request["cmd"] = "replace-range";
        request["start"] = pick(12);
        request["length"] = pick(4);
        request["text"] = texts[pick(texts.size())];
        break;
      case 4:
        request["cmd"] = "paste-fallback";
        request["text"] = texts[pick(texts.size())];
        break;
      case 5:
        request["cmd"] = "watch-focused";
        request["intervalMs"] = 50 + pick(200);
        break;
      case 6:
        request["cmd"] = "stop-watch";
        break;
      case 7:
        request["cmd"] = "watch-selection";
        break;
      case 8:
        request["cmd"] = "stop-selection";
        break;
      case 9:
        request["cmd"] = "copy-selection";
        break;
      case 10:
        request["cmd"] = "replace-selection";
        request["text"] = texts[pick(texts.size())];
        request["pid"] = pick(2) == 0 ? 4242 : 0;
        break;
      case 11:
        request["cmd"] = "request-permission";
        break;
      case 12:
        request["cmd"] = "no-such-command";
        break;
      default:
        request["cmd"] = "get-focused";
        break;
    }
    streams.outstanding.insert(request["id"].get<std::string>());
    onInputBytes(state, reader, request.dump() + "\n");
    loop.runDue();
    if (n % 10 == 0) {  // the user acts
      ++userEvents;
      double x = 20 + static_cast<double>(pick(300));
      switch (pick(5)) {
        case 0:
          desk.user().mouseDown({x, 20});
          break;
        case 1:
          desk.user().mouseUp({x + static_cast<double>(pick(40)), 20}, 1 + pick(3));
          break;
        case 2:
          desk.user().keyUp("a", platform::kEventFlagMaskShift);
          break;
        case 3:
          desk.user().keyDown("a", platform::kEventFlagMaskCommand);
          break;
        default:
          desk.user().move({x, 40});
          break;
      }
    }
    if (n % 97 == 0) desk.setPasteboard(texts[pick(texts.size())]);  // someone copies
    if (n % 89 == 0) desk.find(pick(2) == 0 ? fixture.area : fixture.field).focus();
    loop.advance(static_cast<double>(pick(60)));
    if ((n + 1) % 100000 == 0) {
      desk.forgetRecords();
      if (firstCheckpoint == 0) firstCheckpoint = residentMiB();
      std::printf("%llu\t%.1f\t(%zu answers pending)\n", static_cast<unsigned long long>(n + 1),
                  residentMiB(), streams.outstanding.size());
      std::fflush(stdout);
    }
  }
  // Every delayed answer is due by now: besides the other delays, borrowings of the clipboard
  // take turns, each for at most 0.52 s (0.15 s more for a replacement's paste), and at most
  // kMaxWaitingBorrowings wait behind the one that holds it.
  loop.advance(3000 + 700.0 * static_cast<double>(kMaxWaitingBorrowings + 1));
  if (!streams.outstanding.empty()) {
    std::fprintf(stderr, "soak: %zu requests were not answered, %s the first\n",
                 streams.outstanding.size(), streams.outstanding.begin()->c_str());
    return 1;
  }
  std::printf("%llu commands, %llu user events: %llu answers, %llu events, %llu stderr lines\n",
              static_cast<unsigned long long>(commands),
              static_cast<unsigned long long>(userEvents),
              static_cast<unsigned long long>(streams.answers),
              static_cast<unsigned long long>(streams.events),
              static_cast<unsigned long long>(streams.stderrLines));
  std::printf("resident memory: %.1f MiB after the first 100,000 commands, %.1f MiB at the end\n",
              firstCheckpoint, residentMiB());
  return 0;
}
