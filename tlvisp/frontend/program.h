// The body of TlvISP: start-up, the single-instance lock, the run-mode
// choice, the test turns and clean-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/run_options.h"

namespace platform {
class NamedMutex;
}

// Name of the machine-wide lock that serialises whole runs.
inline constexpr const char kInstanceLockName[] = "Global\\62E02173-24E1-421D-A0C0-D9EBC7F56EE6";

// The front end's process-wide state besides RunOptions.
struct ProgramState {
  std::string CommandLineUpper;
  std::vector<std::string> ArgumentList;
  std::string ProgramFolder;  // with its trailing separator
  std::string SettingsPath;
  std::unique_ptr<platform::NamedMutex> InstanceLock;
  std::string AdapterName;
  int ExitCode = 0;
};
ProgramState& GetProgramState();

enum class RunMode { Music, Lighting, InformationReport, CmdReport, OperatorTests };

// The first matching row: music or lighting when /MODE was given and the
// controller is connected, the report on a non-USB interface, the /CMD bytes
// when they were given, the controller is connected and no test was asked
// for, else the tests.
RunMode ChooseRunMode(const RunOptions& options, bool connected);

// Runs up to maxTurns turns, each on a cleared screen under the banner,
// stopping at the first failed turn. Returns the exit code: 1 when a turn
// failed, else 0.
int RunTestTurns(int maxTurns, const std::function<bool()>& turn);

void StartUp(int argc, char** argv);
// Takes the machine-wide lock, waiting at most 1000 ms. True when obtained.
bool AcquireInstanceLock();
void CleanUp();

// The whole program; returns the process exit code.
int TlvIspMain(int argc, char** argv);
