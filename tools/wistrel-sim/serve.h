// wistrel-sim --serve DESKTOP.json [--control FD]: the helper on real time over a simulated
// desktop, speaking its protocol on standard input and output exactly as the wistrel executable
// does (ready line on standard error, end of input ends it). A host can be developed against it on
// any machine.
//
// DESKTOP.json holds a desktop object in the scenario format (helper/platform/sim/scenario.h), or
// a whole scenario, whose "desktop" is served and whose steps are ignored.
//
// Nobody moves the mouse or types on that desktop unless a control channel is given. With
// --control FD, every line read from descriptor FD is one JSON object with an optional "id" and
// one of:
//   "user": {...}           a user action, as a scenario's "user" step
//   "desktop": {...}        a change of the world, as a scenario's "desktop" step
//   "expectDesktop": {...}  facts to check, as a scenario's "expectDesktop" step
// Each is answered on the same descriptor, in order, with {"id": id, "ok": true} or
// {"id": id, "ok": false, "error": why}, once it has been applied and the monitor deliveries it
// caused have run (the helper's reactions that take time, such as the selection check, come
// later). End of file on FD closes the channel and nothing else.
//
// One thread: the control channel is one more descriptor the real loop waits on; its lines are
// posted to the loop like the helper's input.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wistrel::sim {

// Runs `--serve FILE [--control FD]` (args without the program name). Returns the exit status:
// the helper's (0 at end of input), or 2 for a usage error or a desktop file that cannot be read,
// parsed or loaded (reported on `err` before any ready line).
int serveTool(const std::vector<std::string>& args, std::ostream& err);

}  // namespace wistrel::sim
