#include <windows.h>

#include <atomic>
#include <cstring>

#include "console_restore.h"
#include "platform/process.h"

namespace platform {
namespace {

// The file to remove: written before the pointer is published, read by the
// handler only through the pointer.
char g_RemovePath[MAX_PATH * 4];
std::atomic<const char*> g_Remove{nullptr};
std::atomic<bool> g_Ending{false};

// Windows' own exit code for a console process ended by a control event.
constexpr UINT kControlExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Runs on a thread the system starts for the event. Reached by Ctrl+C and
// Ctrl+Break only outside the lock-down (its handler, registered later, takes
// them first), and by closing the console, signing off and shutting down
// always. Windows waits for a handler at most 5 s (close) or 20 s: the steps
// below take milliseconds. The process then ends at once, as the Linux build
// ends after a termination signal: the program's own threads must not run
// on into a console or a file that is gone.
//
// The named mutexes the process owns belong to the threads that took them;
// no other thread can release them. Windows releases them when the process
// ends, and a run waiting for one at that moment finds it abandoned.
BOOL WINAPI OnTermination(DWORD /*controlEvent*/) {
  if (g_Ending.exchange(true)) {
    ::Sleep(INFINITE);  // another event's clean end is under way
  }
  win32::RestoreConsoleAtTermination();
  if (const char* path = g_Remove.load()) {
    // A write of the program's own may hold the file open for a moment.
    for (int attempt = 0; !::DeleteFileA(path) && ::GetLastError() == ERROR_SHARING_VIOLATION && attempt < 20; ++attempt)
      ::Sleep(10);
  }
  ::TerminateProcess(::GetCurrentProcess(), kControlExit);
  return TRUE;
}

}  // namespace

// Windows gives every console program valid standard handles or none, and
// has no signals: a closed pipe is a failed write already.
void PrepareProcess() {}

void EndCleanlyOnTermination() { ::SetConsoleCtrlHandler(&OnTermination, TRUE); }

void RemoveOnTermination(const std::string& path) {
  g_Remove.store(nullptr);
  if (path.empty() || path.size() >= sizeof g_RemovePath) return;
  std::memcpy(g_RemovePath, path.c_str(), path.size() + 1);
  g_Remove.store(g_RemovePath);
}

}  // namespace platform
