// wistrel-sim [--trace] FILE...: runs scenario files against the simulated desktop.
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/scenario_runner.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return wistrel::sim::runScenarioTool(args, std::cout, std::cerr);
}
