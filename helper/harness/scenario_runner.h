// Runs scenario files: each on a fresh virtual loop, desktop and helper (see harness.h), through
// the same line reader, dispatcher and output as the executable.
//
// Besides the documented steps, these are understood:
//   "note": text                   on any step, or as a step of its own: shown in the trace
//   "eof": true beside "send", "write" or "writeHex": end of input arrives in the same read, before
//                                  the helper runs anything
//   {"expectStderrNone": true}     no unread standard-error line now
//   {"expectExit": false}          the process is still running
//   "flags" may be an integer mask; "mouseDown" takes "clicks" too
//   a scenario may carry "description": text
// A scenario that sends input after its end of input fails.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/scenario.h"

namespace wistrel::sim {

struct ScenarioResult {
  bool passed = false;
  // Why it failed, beginning with where ("steps[3] expect: ...", "end: ...", "desktop: ...").
  std::string message;
  std::optional<size_t> step;  // index of the step that failed, if one did
};

// Where `actual` differs from `expected`, or nothing when it matches. Every key of both objects
// (only those of `expected` with `subset`, at every depth), arrays element by element, numbers by
// kind as well as value: an integer token never equals a fractional one (5 vs 5.0).
std::optional<std::string> matchJson(const ScenarioJson& expected, const ScenarioJson& actual,
                                     bool subset);

// With `trace`, writes the exchange as it happens: input, output and standard-error lines, user
// actions, desktop changes and advances, each with its virtual time.
ScenarioResult runScenario(const ScenarioJson& scenario, std::ostream* trace = nullptr);
ScenarioResult runScenarioFile(const std::string& path, std::ostream* trace = nullptr);

// The wistrel-sim command: `[--trace] FILE...`. One PASS/FAIL line per file, then
// "N passed, N failed". Returns the exit status: 0 when every file passed, 1 when one failed or
// could not be read or parsed, 2 for a usage error.
int runScenarioTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wistrel::sim
