// Closing the console (a Windows Terminal tab, the window, "End task"),
// signing off and shutting down end the program whatever its handler
// answers: the settings file goes first. Ctrl+C stays ignored while the
// console is locked down.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

// Runs the child and returns its exit code; ~0u when it did not end in 20 s.
DWORD RunChild(const fs::path& file, DWORD event, bool locked) {
  const fs::path child = ProgramFolder() / "control_event_child.exe";
  std::wstring command = L"\"" + child.wstring() + L"\" \"" + file.wstring() + L"\" " + std::to_wstring(event) +
                         (locked ? L" 1" : L" 0");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "cannot start " << child << ": error " << ::GetLastError();
    return ~0u;
  }
  ::CloseHandle(info.hThread);
  DWORD code = ~0u;
  if (::WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(info.hProcess, &code);
  } else {
    ::TerminateProcess(info.hProcess, 1);
  }
  ::CloseHandle(info.hProcess);
  return code;
}

TEST(ControlEventTest, ConsoleEndingEventsRemoveTheFileAndEndTheProcess) {
  constexpr DWORD kControlExit = 0xC000013A;
  struct Case {
    const char* name;
    DWORD event;
    bool locked;
    DWORD exitCode;
    bool fileRemains;
  };
  const Case cases[] = {
      {"console closed while locked down", CTRL_CLOSE_EVENT, true, kControlExit, false},
      {"signing off while locked down", CTRL_LOGOFF_EVENT, true, kControlExit, false},
      {"shutting down while locked down", CTRL_SHUTDOWN_EVENT, true, kControlExit, false},
      {"console closed before the lock-down", CTRL_CLOSE_EVENT, false, kControlExit, false},
      {"Ctrl+C before the lock-down", CTRL_C_EVENT, false, kControlExit, false},
      {"Ctrl+C while locked down", CTRL_C_EVENT, true, 2, true},
      {"Ctrl+Break while locked down", CTRL_BREAK_EVENT, true, 2, true},
  };
  const fs::path folder = fs::temp_directory_path() / ("control-event-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / "TlvISP.ini";
    fs::remove(file);
    const DWORD code = RunChild(file, c.event, c.locked);
    ASSERT_NE(code, 3u) << "the system has no control routine to raise the event with";
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(fs::exists(file), c.fileRemains);
  }
  fs::remove_all(folder);
}

}  // namespace
