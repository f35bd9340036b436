// A session on virtual time, built from the input: commands with chosen arguments, raw lines,
// the user's mouse and keys, changes of the desktop (focus, front application, another
// application writing the clipboard, trust, an application quitting) and time passing. After
// every step the output is checked; at the end every request must have been answered once.
//
// The clipboard: from the moment a borrowing begins while none is pending until the moment the
// last pending one ends, other applications may write it. When the last one ends, the clipboard
// holds, whole, either what it held before the first began or the newest content another
// application wrote meanwhile, leaving out writes made while a copy-selection waited for its copy.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/clipboard.h"
#include "platform/platform.h"
#include "session.h"

namespace {

using namespace wistrel;
using nlohmann::json;

constexpr std::array kCommands = {"check-permission", "request-permission",
                                  "get-focused",      "set-value",
                                  "replace-range",    "paste-fallback",
                                  "watch-focused",    "stop-watch",
                                  "watch-selection",  "stop-selection",
                                  "copy-selection",   "replace-selection",
                                  "Get-Focused",      ""};
constexpr std::array kArgumentKeys = {"text", "start", "length", "intervalMs", "ownerPid", "pid"};
const std::array<std::string, 6> kTexts = {"",
                                           "new text",
                                           "caf\xc3\xa9 \xf0\x9f\x98\x80",
                                           "line\nbreak \"quoted\"",
                                           std::string(3000, 'x'),
                                           "\xe2\x80\xa8"};
const std::array<std::string, 4> kClipboardTexts = {"first foreign", "second foreign", "",
                                                    "\xc3\xa9t\xc3\xa9"};

json argumentValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return in.ConsumeIntegralInRange<int64_t>(-3, 40);
    case 1:
      return in.PickValueInArray({int64_t{fuzz::kEditorPid}, int64_t{fuzz::kNotesPid}, int64_t{0},
                                  int64_t{99999}, INT64_MAX, INT64_MIN});
    case 2:
      return in.ConsumeFloatingPoint<double>();
    case 3:
      return in.ConsumeBool();
    case 4:
      return nullptr;
    case 5:
      return json::array({1});
    case 6:
      return in.ConsumeRandomLengthString(40);
    default:
      return kTexts[in.ConsumeIntegralInRange<size_t>(0, kTexts.size() - 1)];
  }
}

platform::Point point(FuzzedDataProvider& in) {
  return {static_cast<double>(in.ConsumeIntegralInRange(-20, 1460)),
          static_cast<double>(in.ConsumeIntegralInRange(-20, 920))};
}

uint64_t flags(FuzzedDataProvider& in) {
  uint64_t f = 0;
  if (in.ConsumeBool()) f |= platform::kEventFlagMaskShift;
  if (in.ConsumeBool()) f |= platform::kEventFlagMaskCommand;
  return f;
}

void checkClipboard(sim::Harness& h, const std::vector<platform::PasteboardItem>& before,
                    const std::optional<std::vector<platform::PasteboardItem>>& foreign) {
  const auto& now = h.desk.pasteboardItems();
  if (now == before || (foreign && now == *foreign)) return;
  auto describe = [](const std::vector<platform::PasteboardItem>& items) {
    std::string text;
    for (const auto& item : items) {
      for (const auto& [flavour, bytes] : item.flavours) text += flavour + "=" + bytes + "; ";
    }
    return text;
  };
  fuzz::fail("after the borrowings the clipboard holds " + describe(now) + "instead of " +
             describe(before) + (foreign ? "or " + describe(*foreign) : std::string()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  sim::Harness h;
  fuzz::Fixture fixture = fuzz::buildDesktop(h);
  h.start();
  fuzz::Ledger ledger;
  size_t stdoutSeen = 0;
  size_t stderrSeen = 0;
  int sent = 0;
  auto sendLine = [&](const std::string& line) {
    if (std::getenv("WISTREL_FUZZ_TRACE")) std::cerr << "  -> " << line << "\n";
    ledger.line(line);
    h.send(line);
  };
  using Items = std::vector<platform::PasteboardItem>;
  Items beforeBorrowing;         // the clipboard before the pending borrowings began
  std::optional<Items> foreign;  // the newest content another application wrote since
  auto borrowing = [&] { return clipboardBorrowed(h.state); };
  // A write by another application (the session's desktop writes name no application) is never
  // taken as a copy that copy-selection asked for: it must survive every borrowing, also one that
  // waits for a copy when it comes.
  auto foreignWrite = [&] {
    if (borrowing()) foreign = h.desk.pasteboardItems();
  };
  // WISTREL_FUZZ_TRACE=1 prints the session a failing input makes (run the target on the file).
  static const bool trace = std::getenv("WISTREL_FUZZ_TRACE") != nullptr;
  size_t traced = 0;
  for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
    if (trace) {
      const auto& out = h.streams.stdoutLines();
      for (; traced < out.size(); ++traced) std::cerr << "    <- " << out[traced] << "\n";
      std::cerr << "step " << step << " at " << h.loop.now() * 1000 << " ms, "
                << (borrowing() ? "borrowed, " : "") << "clipboard "
                << h.desk.pasteboardText().value_or("(none)") << "\n";
    }
    bool wasBorrowing = borrowing();
    Items itemsBefore = h.desk.pasteboardItems();
    // 0-2 command, 3 raw line, 4-7 user, 8 desktop change, else time passes.
    int op = in.ConsumeIntegralInRange(0, 11);
    if (trace) std::cerr << "  op " << op << "\n";
    switch (op) {
      case 0:
      case 1:
      case 2: {  // a command, with some of its arguments
        json request = json::object();
        int idKind = in.ConsumeIntegralInRange(0, 9);
        if (idKind < 8) request["id"] = "s" + std::to_string(sent++);
        if (idKind == 8) request["id"] = "same";
        request["cmd"] = kCommands[in.ConsumeIntegralInRange<size_t>(0, kCommands.size() - 1)];
        for (const char* key : kArgumentKeys) {
          if (in.ConsumeIntegralInRange(0, 2) == 0) request[key] = argumentValue(in);
        }
        std::string line = request.dump(-1, ' ', false, json::error_handler_t::replace);
        sendLine(line);
        break;
      }
      case 3: {  // a line as the host might garble it
        std::string line = in.ConsumeRandomLengthString(200);
        std::string framed;
        for (char c : line) framed.push_back(c == '\n' ? ' ' : c);
        if (!framed.empty()) sendLine(framed);
        break;
      }
      case 4:
        h.desk.user().mouseDown(point(in), in.ConsumeIntegralInRange(1, 3), flags(in));
        break;
      case 5:
        h.desk.user().mouseUp(point(in), in.ConsumeIntegralInRange(1, 3), flags(in));
        break;
      case 6: {
        std::string chars = in.PickValueInArray({"a", "A", "c", "v", "\x1b", ""});
        uint64_t f = flags(in);
        if (in.ConsumeBool()) {
          h.desk.user().keyDown(chars, f);
        } else {
          h.desk.user().keyUp(chars, f);
        }
        break;
      }
      case 7:
        if (in.ConsumeBool()) {
          h.desk.user().move(point(in));
        } else {
          h.desk.user().scroll(point(in));
        }
        break;
      case 8: {  // the desktop changes
        int change = in.ConsumeIntegralInRange(0, 7);
        if (trace) std::cerr << "  desktop change " << change << "\n";
        switch (change) {
          case 0:
            h.desk.setFrontmost(in.PickValueInArray({fuzz::kEditorPid, fuzz::kNotesPid}));
            break;
          case 1:
            h.desk.setFrontmost(std::nullopt);
            break;
          case 2:  // focus moves within the editor: text area or password field
            h.desk.find(in.ConsumeBool() ? fixture.password : fixture.area).focus();
            break;
          case 3:
            h.desk.setPasteboard(
                kClipboardTexts[in.ConsumeIntegralInRange<size_t>(0, kClipboardTexts.size() - 1)],
                in.ConsumeBool());
            foreignWrite();
            break;
          case 4:
            h.desk.setPasteboard(std::nullopt, true);
            foreignWrite();
            break;
          case 5:
            h.desk.setTrusted(in.ConsumeBool());
            break;
          case 6:
            h.desk.drag();
            break;
          default:
            if (h.desk.hasApp(fuzz::kNotesPid)) {
              h.desk.quit(fuzz::kNotesPid);
            } else {
              fuzz::addNotes(h);
            }
            break;
        }
        break;
      }
      default: {
        int ms = in.ConsumeIntegralInRange(0, 700);
        if (trace) std::cerr << "  advance " << ms << " ms\n";
        h.advance(ms);
        break;
      }
    }
    if (!wasBorrowing && borrowing()) {
      beforeBorrowing = itemsBefore;
      foreign.reset();
    }
    if (wasBorrowing && !borrowing()) checkClipboard(h, beforeBorrowing, foreign);
    fuzz::checkOutput(h, ledger, stdoutSeen, stderrSeen);
  }
  bool wasBorrowing = borrowing();
  // Borrowings of the clipboard take turns, each for at most 0.52 s (0.15 s more for a
  // replacement's paste): wait out the queue, then every other delayed answer is due.
  for (int turn = 0; turn < 200 && borrowing(); ++turn) h.advance(700);
  h.advance(3000);
  if (wasBorrowing) {
    if (borrowing()) fuzz::fail("a clipboard borrowing never ended");
    checkClipboard(h, beforeBorrowing, foreign);
  }
  fuzz::checkOutput(h, ledger, stdoutSeen, stderrSeen);
  fuzz::checkAllAnswered(ledger, stderrSeen);
  return 0;
}
