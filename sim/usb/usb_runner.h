// The runner behind tlv-usb-sim: a command line naming simulated devices,
// and running a command with them attached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/controller_model.h"
#include "usb/usb_testbed.h"

namespace sim::usb {

struct DeviceSpec {
  DeviceOptions options;
  ControllerSettings settings;
  Faults faults;
  std::uint8_t buttons = 0;  // held down from the start
};

// "VID:PID[:option,option,...]" (hex IDs; "loader" for 0416:A316 in flash
// mode 2); the options are listed in README.md. False with a message in
// error on bad input.
bool ParseDeviceSpec(const std::string& text, DeviceSpec& deviceSpec, std::string& error);

struct RunnerArgs {
  std::vector<DeviceSpec> devices;
  std::string logPath;                // empty: no log
  std::string controlPath;            // empty: no control FIFO
  bool show = false;                  // draw the LEDs while the command runs
  std::string showPath;               // where to draw them; empty: standard error
  std::vector<std::string> command;  // after "--"
  bool help = false;
};

// One line of the control channel ("press INDEX BITS", "disappear INDEX";
// INDEX counts the devices from 0 in --device order). False for a line that
// is not a valid command.
bool ApplyControlCommand(const std::string& line, std::vector<ControllerModel*>& models);

// tlv-usb-sim's arguments (without the program name).
bool ParseRunnerArgs(const std::vector<std::string>& args, RunnerArgs& out, std::string& error);

// Attaches the devices, runs the command under the preload with standard
// input and output passed through, and returns its exit code (128 + signal
// number when a signal ended it). Problems of the runner itself are printed
// to standard error and give kRunnerFailure.
int RunWithDevices(const RunnerArgs& args);

inline constexpr int kRunnerFailure = 125;

extern const char* const kUsage;

}  // namespace sim::usb
