// tlv-robot: an operator for TlvISP's LED tests against simulated controllers.
#include <cstdio>
#include <string>
#include <vector>

#include "robot.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  sim::robot::RobotArgs parsed;
  std::string error;
  if (!sim::robot::ParseRobotArgs(args, parsed, error)) {
    std::fprintf(stderr, "tlv-robot: %s\n%s", error.c_str(), sim::robot::kRobotUsage);
    return 2;
  }
  if (parsed.help) {
    std::fputs(sim::robot::kRobotUsage, stdout);
    return 0;
  }
  return sim::robot::RunRobot(parsed);
}
