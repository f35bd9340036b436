#include "harness/scenario_runner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/harness.h"

namespace wistrel::sim {

namespace {

using Json = ScenarioJson;

// A step that does not follow the format, or an expectation that is not met.
struct StepFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw StepFailure(what); }

std::string show(const Json& j) { return j.dump(); }

std::string pathOr(const std::string& path) { return path.empty() ? "top level" : path; }

// Integers compared by value whatever their signedness in the parser.
bool sameInteger(const Json& a, const Json& b) {
  auto split = [](const Json& j) -> std::pair<bool, uint64_t> {
    if (j.is_number_unsigned()) return {false, j.get<uint64_t>()};
    int64_t v = j.get<int64_t>();
    if (v >= 0) return {false, static_cast<uint64_t>(v)};
    return {true, static_cast<uint64_t>(-(v + 1)) + 1};
  };
  return split(a) == split(b);
}

std::optional<std::string> match(const Json& expected, const Json& actual, bool subset,
                                 const std::string& path) {
  auto differ = [&] {
    return pathOr(path) + ": expected " + show(expected) + ", got " + show(actual);
  };
  if (expected.is_object()) {
    if (!actual.is_object()) return differ();
    for (const auto& [key, value] : expected.items()) {
      std::string at = path.empty() ? key : path + "." + key;
      if (!actual.contains(key)) return at + ": missing (expected " + show(value) + ")";
      if (auto d = match(value, actual[key], subset, at)) return d;
    }
    if (!subset) {
      for (const auto& [key, value] : actual.items()) {
        if (!expected.contains(key)) {
          return (path.empty() ? key : path + "." + key) + ": not expected (got " + show(value) +
                 ")";
        }
      }
    }
    return std::nullopt;
  }
  if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size()) return differ();
    for (size_t i = 0; i < expected.size(); ++i) {
      if (auto d = match(expected[i], actual[i], subset, path + "[" + std::to_string(i) + "]")) {
        return d;
      }
    }
    return std::nullopt;
  }
  if (expected.is_number_integer()) {
    if (!actual.is_number_integer() || !sameInteger(expected, actual)) return differ();
    return std::nullopt;
  }
  if (expected.is_number_float()) {
    if (!actual.is_number_float() || expected.get<double>() != actual.get<double>()) {
      return differ();
    }
    return std::nullopt;
  }
  if (expected.type() != actual.type() || expected != actual) return differ();
  return std::nullopt;
}

// Bytes as a quoted string, with control and non-ASCII bytes escaped, for the trace.
std::string quoteBytes(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// A line as it is, or quoted and escaped when it holds control characters.
std::string shownLine(std::string_view line) {
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7F) return quoteBytes(line);
  }
  return std::string(line);
}

std::string hexBytes(const Json& j) {
  if (!j.is_string()) fail("writeHex: expected a string of hex digits, got " + show(j));
  std::string digits;
  for (char c : j.get<std::string>()) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      fail("writeHex: not a hex digit: " + show(j));
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) fail("writeHex: odd number of hex digits");
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

double number(const Json& j, const std::string& what) {
  if (!j.is_number()) fail(what + ": expected a number, got " + show(j));
  return j.get<double>();
}

void mustBeTrue(const Json& j, const std::string& what) {
  if (j != Json(true)) fail(what + ": expected true, got " + show(j));
}

class Run {
 public:
  explicit Run(std::ostream* trace) : trace_(trace) {
    if (!trace_) return;
    h_.streams.observe([this](RecordingStreams::Stream stream, std::string_view line) {
      log(stream == RecordingStreams::Stream::Stdout ? "helper -> host  " : "helper stderr   ",
          shownLine(line));
    });
  }

  ScenarioResult run(const Json& scenario) {
    if (!scenario.is_object()) return {false, "scenario: expected an object", std::nullopt};
    for (const auto& [key, value] : scenario.items()) {
      if (key != "desktop" && key != "steps" && key != "description") {
        return {false, "scenario: unknown key \"" + key + "\"", std::nullopt};
      }
    }
    if (!scenario.contains("steps") || !scenario["steps"].is_array()) {
      return {false, "scenario: needs \"steps\", a list", std::nullopt};
    }
    if (auto problem = loadDesktop(h_.desk, scenario.value("desktop", Json::object()))) {
      return {false, *problem, std::nullopt};
    }
    // The helper learns the desktop's limits at start, as from a backend.
    h_.platform.limits = h_.desk.limits();
    h_.start();
    noteExit();
    const Json& steps = scenario["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
      try {
        step(steps[i]);
      } catch (const StepFailure& e) {
        std::string message = "steps[" + std::to_string(i) + "] " + e.what();
        log("FAIL", message);
        return {false, message, i};
      } catch (const std::exception& e) {
        std::string message = "steps[" + std::to_string(i) + "] " + e.what();
        log("FAIL", message);
        return {false, message, i};
      }
    }
    if (size_t left = h_.streams.unreadStdout()) {
      std::string message = "end: " + std::to_string(left) + " stdout line" +
                            (left == 1 ? "" : "s") +
                            " left unread, the first: " + *h_.streams.nextStdout();
      log("FAIL", message);
      return {false, message, std::nullopt};
    }
    return {true, "", std::nullopt};
  }

 private:
  void log(std::string_view what, std::string_view detail = {}) {
    if (!trace_) return;
    int64_t us = h_.loop.nowMicros();
    char stamp[40];
    if (us % 1000 == 0) {
      std::snprintf(stamp, sizeof stamp, "%8lld ms  ", static_cast<long long>(us / 1000));
    } else {
      std::snprintf(stamp, sizeof stamp, "%12.3f ms  ", static_cast<double>(us) / 1000.0);
    }
    *trace_ << stamp << what;
    if (!detail.empty()) *trace_ << (what.back() == ' ' ? "" : " ") << detail;
    *trace_ << '\n';
  }

  void noteExit() {
    if (h_.exited() && !exitReported_) {
      exitReported_ = true;
      h_.endProcess();
      log("helper exited");
    }
  }

  void input(const std::string& bytes, bool eof) {
    if (ended_) fail("input after the end of input");
    h_.feed(bytes);
    if (eof) endInput();
  }

  void endInput() {
    if (ended_) fail("end of input twice");
    ended_ = true;
    log("host end of input");
    h_.feedEof();
  }

  void step(const Json& s) {
    if (!s.is_object()) fail("expected an object, got " + show(s));
    if (s.contains("note")) {
      if (!s["note"].is_string()) fail("note: expected a string");
      log("note:", s["note"].get<std::string>());
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : s.items()) {
      if (key != "note") keys.push_back(key);
    }
    bool withEof = keys.size() == 2 && s.contains("eof") &&
                   (s.contains("send") || s.contains("write") || s.contains("writeHex"));
    if (withEof) {
      mustBeTrue(s["eof"], "eof");
      keys.erase(std::find(keys.begin(), keys.end(), "eof"));
    }
    if (keys.empty()) {
      if (s.contains("note")) return;
      fail("empty step");
    }
    if (keys.size() != 1) fail("one kind of step at a time, got " + show(s));
    const std::string& kind = keys.front();
    const Json& arg = s[kind];
    runStep(kind, arg, withEof);
    h_.runDue();
    noteExit();
  }

  void runStep(const std::string& kind, const Json& arg, bool withEof) {
    if (kind == "send") {
      std::string line;
      if (arg.is_object()) {
        line = arg.dump();
      } else if (arg.is_string()) {
        line = arg.get<std::string>();
      } else {
        fail("send: expected an object or a string, got " + show(arg));
      }
      if (!ended_) log("host -> helper  ", shownLine(line));
      input(line + "\n", withEof);
    } else if (kind == "write" || kind == "writeHex") {
      std::string bytes;
      if (kind == "write") {
        if (!arg.is_string()) fail("write: expected a string, got " + show(arg));
        bytes = arg.get<std::string>();
      } else {
        bytes = hexBytes(arg);
      }
      if (!ended_) log("host -> helper  ", "(raw) " + quoteBytes(bytes));
      input(bytes, withEof);
    } else if (kind == "signal") {
      if (!arg.is_string() || (arg != "TERM" && arg != "HUP" && arg != "INT")) {
        fail("signal: expected \"TERM\", \"HUP\" or \"INT\", got " + show(arg));
      }
      log("signal", arg.get<std::string>());
      h_.signalEnd();
    } else if (kind == "eof") {
      mustBeTrue(arg, "eof");
      endInput();
    } else if (kind == "advance") {
      double ms = number(arg, "advance");
      if (ms < 0) fail("advance: negative time");
      log("advance", arg.dump() + " ms");
      h_.loop.advance(ms);
    } else if (kind == "user") {
      user(arg);
    } else if (kind == "desktop") {
      log("desktop", arg.dump());
      if (auto problem = changeDesktop(h_.desk, arg)) fail(*problem);
    } else if (kind == "expect" || kind == "expectSubset") {
      if (!arg.is_object()) fail(kind + ": expected an object, got " + show(arg));
      auto line = h_.nextStdout();
      if (!line) fail(kind + ": no unread stdout line; expected " + show(arg));
      Json actual = Json::parse(*line, nullptr, false);
      if (actual.is_discarded()) fail(kind + ": the line is not JSON: " + *line);
      if (auto d = match(arg, actual, kind == "expectSubset", "")) {
        fail(kind + ": " + *d + "; line: " + *line);
      }
    } else if (kind == "expectLine") {
      if (!arg.is_string()) fail("expectLine: expected a string, got " + show(arg));
      auto line = h_.nextStdout();
      if (!line) fail("expectLine: no unread stdout line; expected " + arg.get<std::string>());
      if (*line != arg.get<std::string>()) {
        fail("expectLine: expected " + quoteBytes(arg.get<std::string>()) + ", got " +
             quoteBytes(*line));
      }
    } else if (kind == "expectNone") {
      mustBeTrue(arg, "expectNone");
      if (auto line = h_.nextStdout()) fail("expectNone: unread stdout line " + *line);
    } else if (kind == "expectStderr") {
      if (!arg.is_string()) fail("expectStderr: expected a string, got " + show(arg));
      auto line = h_.nextStderr();
      if (!line) fail("expectStderr: no unread stderr line; expected " + arg.get<std::string>());
      if (*line != arg.get<std::string>()) {
        fail("expectStderr: expected " + quoteBytes(arg.get<std::string>()) + ", got " +
             quoteBytes(*line));
      }
    } else if (kind == "expectStderrNone") {
      mustBeTrue(arg, "expectStderrNone");
      if (auto line = h_.nextStderr()) {
        fail("expectStderrNone: unread stderr line " + shownLine(*line));
      }
    } else if (kind == "expectExit") {
      if (!arg.is_boolean()) fail("expectExit: expected true or false");
      if (arg.get<bool>() != h_.exited()) {
        fail(std::string("expectExit: the process has ") + (h_.exited() ? "ended" : "not ended"));
      }
    } else if (kind == "expectDesktop") {
      if (auto problem = checkDesktop(h_.desk, arg, marks_)) fail(*problem);
    } else {
      fail("unknown step \"" + kind + "\"");
    }
  }

  void user(const Json& u) {
    if (auto problem = applyUserAction(h_.desk, u)) fail(*problem);
    log("user", u.dump());
  }

  Harness h_;
  std::ostream* trace_;
  DesktopMarks marks_;
  bool ended_ = false;
  bool exitReported_ = false;
};

}  // namespace

std::optional<std::string> matchJson(const ScenarioJson& expected, const ScenarioJson& actual,
                                     bool subset) {
  return match(expected, actual, subset, "");
}

ScenarioResult runScenario(const ScenarioJson& scenario, std::ostream* trace) {
  Run run(trace);
  return run.run(scenario);
}

ScenarioResult runScenarioFile(const std::string& path, std::ostream* trace) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {false, "cannot read " + path, std::nullopt};
  std::stringstream text;
  text << file.rdbuf();
  Json scenario;
  try {
    scenario = Json::parse(text.str());
  } catch (const nlohmann::json::parse_error& e) {
    return {false, std::string("cannot parse: ") + e.what(), std::nullopt};
  }
  return runScenario(scenario, trace);
}

int runScenarioTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool trace = false;
  std::vector<std::string> files;
  for (const auto& arg : args) {
    if (arg == "--trace") {
      trace = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "wistrel-sim: unknown option " << arg << "\nusage: wistrel-sim [--trace] FILE...\n";
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    err << "usage: wistrel-sim [--trace] FILE...\n";
    return 2;
  }
  int passed = 0;
  int failed = 0;
  for (const auto& file : files) {
    if (trace) out << "== " << file << '\n';
    ScenarioResult result = runScenarioFile(file, trace ? &out : nullptr);
    if (result.passed) {
      ++passed;
      out << "PASS " << file << '\n';
    } else {
      ++failed;
      out << "FAIL " << file << ": " << result.message << '\n';
    }
  }
  out << passed << " passed, " << failed << " failed\n";
  out.flush();
  return failed == 0 ? 0 : 1;
}

}  // namespace wistrel::sim
