// What the fuzz targets drive: one helper on a populated simulated desktop, and the checks that
// must hold whatever it was sent. Header-only, shared by the targets.
#pragma once

#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/lifecycle.h"
#include "core/line_reader.h"
#include "harness/harness.h"
#include "reference_request.h"

namespace wistrel::fuzz {

// The password in the secure field. No output may ever hold it, nor this part of it.
inline constexpr std::string_view kSecret = "pw-Zq9s3cr3t-Xv7";
inline constexpr std::string_view kSecretCore = "s3cr3t";

inline constexpr int32_t kEditorPid = 4242;
inline constexpr int32_t kNotesPid = 5151;

[[noreturn]] inline void fail(const std::string& what) {
  std::cerr << "invariant broken: " << what << "\n";
  std::abort();
}

// A notes application with a focused text field, in its own window.
inline void addNotes(sim::Harness& h) {
  auto notes = h.desk.app(kNotesPid, "com.example.notes", "Notes");
  auto notesWindow = notes.window({{900, 0}, {500, 500}}, "List");
  auto field = notes.textField("buy milk");
  field.window(notesWindow).parent(notesWindow).position({910, 10}).size({200, 24});
  field.layout({910, 10}, 8, 16).hit({{900, 0}, {500, 500}}).focus();
  notes.focusedWindow(notesWindow);
}

// The editor's elements, by id.
struct Fixture {
  std::string area;
  std::string password;
};

// A trusted desktop: an editor in front with a focused text area and a password field in one
// window, and the notes application; every element hit-testable. The clipboard holds the user's
// text.
inline Fixture buildDesktop(sim::Harness& h) {
  h.desk.setTrusted(true);
  h.desk.setScreens({{{0, 0}, {1440, 900}}});
  auto editor = h.desk.app(kEditorPid, "com.example.editor", "Editor");
  editor.frontmost();
  auto window = editor.window({{0, 0}, {800, 600}}, "Notes \xc3\xa9");
  auto area = editor.textArea("h\xc3\xa9llo \xf0\x9f\x98\x80 world\nsecond line");
  area.window(window).parent(window).position({10, 10}).size({300, 200});
  area.layout({10, 10}, 8, 16).hit({{0, 0}, {400, 300}}).select(2, 4);
  auto password = editor.textField(std::string(kSecret));
  password.subrole("AXSecureTextField").window(window).parent(window);
  password.position({10, 320}).size({300, 24}).layout({10, 320}, 8, 16);
  password.hit({{0, 300}, {800, 300}}).select(3, 6);
  area.focus();
  editor.focusedWindow(window);
  addNotes(h);
  h.desk.setPasteboard("the user's clipboard");
  return {area.id(), password.id()};
}

// Requests sent and answers seen, by id.
struct Ledger {
  std::map<std::string, int> expected;
  std::map<std::string, int> answered;
  std::string inputText;  // every string the host sent, decoded: output may echo these
  std::vector<std::string> invalidLines;  // lines that must come back as the diagnostic

  // One framed input line (non-empty, without its 0x0A), as the helper will read it.
  void line(std::string_view text) {
    if (!isWellFormedUtf8(text)) return;  // dropped without a word
    auto request = referenceRequest(text);
    if (!request) {
      invalidLines.push_back("wistrel: invalid json: " + std::string(text));
      inputText += text;
      return;
    }
    auto id = request->find("id");
    ++expected[id != request->end() && id->is_string() ? id->get<std::string>() : "?"];
    // Whatever the line says, decoded, may be echoed (ids, texts put into fields).
    nlohmann::json whole = nlohmann::json::parse(text, nullptr, false);
    inputText += whole.is_discarded() ? std::string(text) : whole.dump();
    inputText += '\n';
  }

  // Every complete line in `bytes` (a partial last line is never read).
  void bytes(std::string_view bytes) {
    size_t start = 0;
    for (size_t nl = bytes.find('\n'); nl != std::string_view::npos; nl = bytes.find('\n', start)) {
      if (nl > start) line(bytes.substr(start, nl - start));
      start = nl + 1;
    }
  }
};

// Checks every output line so far: stdout lines are single JSON objects, every answer belongs to
// a request and none is given twice, no output holds the secret.
inline void checkOutput(sim::Harness& h, Ledger& ledger, size_t& stdoutSeen, size_t& stderrSeen) {
  bool secretSent = ledger.inputText.find(kSecretCore) != std::string::npos;
  const auto& out = h.streams.stdoutLines();
  for (; stdoutSeen < out.size(); ++stdoutSeen) {
    const std::string& line = out[stdoutSeen];
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
      fail("stdout line is not a JSON object: " + line);
    if (!secretSent && line.find(kSecretCore) != std::string::npos) {
      fail("the secure field's text in an output line: " + line);
    }
    if (parsed.contains("event")) continue;
    auto id = parsed.find("id");
    if (id == parsed.end() || !id->is_string()) fail("answer without a string id: " + line);
    std::string key = id->get<std::string>();
    if (++ledger.answered[key] > ledger.expected[key])
      fail("answered more often than asked: " + line);
  }
  if (!h.streams.stdoutPartial().empty()) fail("stdout ends inside a line");
  const auto& err = h.streams.stderrLines();
  for (; stderrSeen < err.size(); ++stderrSeen) {
    if (stderrSeen == 0) {
      if (err[0] != readyLine()) fail("first stderr line is not the ready line");
      continue;
    }
    if (stderrSeen > ledger.invalidLines.size() ||
        err[stderrSeen] != ledger.invalidLines[stderrSeen - 1]) {
      fail("unexpected stderr line: " + err[stderrSeen].substr(0, 200));
    }
    if (!secretSent && err[stderrSeen].find(kSecretCore) != std::string::npos) {
      fail("the secure field's text on stderr");
    }
  }
}

// At the end, once every delayed answer is due: each request answered exactly once.
inline void checkAllAnswered(Ledger& ledger, size_t stderrSeen) {
  for (const auto& [id, count] : ledger.expected) {
    int got = ledger.answered.count(id) ? ledger.answered.at(id) : 0;
    if (got != count) {
      fail("id \"" + id + "\" asked " + std::to_string(count) + " times, answered " +
           std::to_string(got));
    }
  }
  if (stderrSeen != ledger.invalidLines.size() + 1) fail("an invalid line got no diagnostic");
}

}  // namespace wistrel::fuzz
