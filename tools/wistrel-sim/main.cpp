// wistrel-sim [--trace] FILE...: runs scenario files against the simulated desktop.
// wistrel-sim --serve DESKTOP.json [--control FD]: the helper on real time over a simulated
// desktop, on standard input and output (serve.h).
#include <iostream>
#include <string>
#include <vector>

#include "harness/scenario_runner.h"
#include "serve.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--serve") return wistrel::sim::serveTool(args, std::cerr);
  return wistrel::sim::runScenarioTool(args, std::cout, std::cerr);
}
