#include "frontend/program.h"

#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/console_text.h"
#include "adapters/config.h"
#include "frontend/command_line.h"
#include "frontend/console.h"
#include "frontend/connect.h"
#include "frontend/run_recording.h"
#include "isp/update_ini.h"
#include "lighting/led_tests.h"
#include "lighting/lighting_commands.h"
#include "lighting/music_mode.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/replay_inputs.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace {

constexpr int kColourTurns = 4;
constexpr int kButtonTurns = 5;
constexpr int kTestAttempts = 3;
constexpr std::uint32_t kLockWaitMs = 1000;

void RunMusic(RunOptions& options) {
  PlayMusicFile();
  options.MusicRunning = 1;
  std::thread music;
  try {
    music = std::thread([&options] { MusicMeterThread(options.MusicRunning); });
    options.MusicThreadId = static_cast<std::uint32_t>(std::hash<std::thread::id>{}(music.get_id()));
  } catch (const std::system_error&) {
    // No thread: no lighting, but the run still waits for the key.
  }
  PauseConsole();
  options.MusicRunning = 0;
  // The thread sees the cleared flag within one cycle; waiting for it keeps
  // its last report and its exit line ahead of the clean-up.
  if (music.joinable()) music.join();
}

void RunOperatorTests(const RunOptions& options, ProgramState& state) {
  TLumicheck* lumicheck = GetLumicheck();
  if (options.TestColourRequested) {
    state.ExitCode = RunTestTurns(kColourTurns, [&] { return lumicheck->RunColourTest(options.InterfaceIndex, kTestAttempts); });
    lumicheck->EndLedTest();
  } else if (options.TestButtonRequested) {
    state.ExitCode = RunTestTurns(kButtonTurns, [&] { return lumicheck->RunButtonTest(kTestAttempts); });
    lumicheck->EndLedTest();
  }
}

// "/?" anywhere in an argument asks for the usage text. The program's own
// path is not looked at: a Windows path cannot hold "?", a Linux one can.
bool AsksForUsage(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strstr(argv[i], "/?") != nullptr) return true;
  }
  return false;
}

}  // namespace

ProgramState& GetProgramState() {
  static ProgramState state;
  return state;
}

RunMode ChooseRunMode(const RunOptions& options, bool connected) {
  if (options.ModeRequested && connected) return options.LightMode == 6 ? RunMode::Music : RunMode::Lighting;
  if (options.InterfaceIndex != 0) return RunMode::InformationReport;
  if (options.CmdRequested && connected && !options.TestColourRequested && !options.TestButtonRequested)
    return RunMode::CmdReport;
  return RunMode::OperatorTests;
}

int RunTestTurns(int maxTurns, const std::function<bool()>& turn) {
  for (int i = 0; i < maxTurns; ++i) {
    ClearConsole();
    PrintBanner(0, nullptr);
    if (!turn()) return 1;
  }
  return 0;
}

void StartUp(int argc, char** argv) {
  ProgramState& state = GetProgramState();
  RunOptions& options = GetRunOptions();
  ClearConsole();
  GetConsole();
  state.CommandLineUpper = UpperCase(platform::GetProcessCommandLine(argc, argv));
  state.ArgumentList.clear();
  options.Config0 = 0;
  options.Config1 = 0;
  for (int i = 0; i < argc; ++i) state.ArgumentList.push_back(UpperCase(argv[i] != nullptr ? argv[i] : ""));
  state.ProgramFolder = platform::GetProgramFolder();
  // An installed program's folder is not its user's to write: the file then
  // goes to the user's own runtime folder, for the user alone.
  bool ownerOnly = false;
  state.SettingsPath = platform::GetRunFileFolder(state.ProgramFolder, "TlvISP", &ownerOnly) + "TlvISP.ini";
  TConfig::Instance(state.SettingsPath, ownerOnly);
}

bool AcquireInstanceLock() {
  ProgramState& state = GetProgramState();
  if (!state.InstanceLock) {
    bool existed = false;
    state.InstanceLock = platform::NamedMutex::Create(kInstanceLockName, &existed);
    if (existed) {
      std::unique_ptr<platform::NamedMutex> opened = platform::NamedMutex::Open(kInstanceLockName);
      if (opened) state.InstanceLock = std::move(opened);
    }
  }
  if (!state.InstanceLock) return false;
  return state.InstanceLock->Wait(kLockWaitMs) == platform::WaitResult::Acquired;
}

void CleanUp() {
  ProgramState& state = GetProgramState();
  state.ArgumentList.clear();
  state.ArgumentList.shrink_to_fit();
  FreeUpdateIni();
  GetRunOptions().UpdateSettings = nullptr;
  SetCloseEnabled(true);
  SetCursorVisible(true);
  RestrictConsoleInput(false);
  FreeConsoleObject();
  platform::RemoveFile(state.SettingsPath);
  platform::RemoveOnTermination(std::string());
  if (state.InstanceLock) state.InstanceLock->Release();
}

namespace {

int RunProgram(int argc, char** argv) {
  ProgramState& state = GetProgramState();
  RunOptions& options = GetRunOptions();

  StartUp(argc, argv);
  if (!AcquireInstanceLock()) {
    SetTextColour(12);
    ConsolePrintf("Encountered a sharing violation while accessing\n");
    SetTextColour(7);
    std::fflush(stdout);
    return 1;
  }
  // From here on the run owns the settings file: a termination removes it.
  platform::RemoveOnTermination(state.SettingsPath);
  if (argc <= 1 || AsksForUsage(argc, argv) ||
      !ParseCommandLine(argc, argv, options, state.ProgramFolder)) {
    PrintUsage();
    CleanUp();
    std::fflush(stdout);
    return 1;
  }

  SetCloseEnabled(false);
  SetCursorVisible(false);
  RestrictConsoleInput(true);
  if (options.AutoRequested) SetConsoleWindowHidden(true);

  bool connected = ConnectController(options, state.AdapterName);
  ConsolePrintf("\n");

  switch (ChooseRunMode(options, connected)) {
    case RunMode::Music:
      RunMusic(options);
      break;
    case RunMode::Lighting:
      SetLightingMode(options.LightMode, options.LightColour, options.LightParam, options.LightAllZones);
      PauseConsole();
      break;
    case RunMode::InformationReport:
      PrintInformationReport(options, state.AdapterName);
      break;
    case RunMode::CmdReport:
      // Raw report bytes typed on the command line go out once, as typed.
      SendLightReport(options.CmdReport, static_cast<int>(options.CmdLength));
      break;
    case RunMode::OperatorTests:
      RunOperatorTests(options, state);
      break;
  }

  CleanUp();
  std::fflush(stdout);
  return state.ExitCode;
}

}  // namespace

int TlvIspMain(int argc, char** argv) {
  platform::PrepareProcess();
  platform::EndCleanlyOnTermination();
  platform::InitSystemCodePage();
  // After PrepareProcess: a closed standard descriptor must not become the
  // recording's.
  platform::InstallReplayInputs();
  RunRecorder recorder(argc, argv);
  const int exitCode = RunProgram(argc, argv);
  recorder.End(exitCode);
  return exitCode;
}
