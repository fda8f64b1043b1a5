// control_event_child <file> <event> <locked 0|1>: sets up the clean end the
// way TlvISP does, creates <file> as the file a termination removes, locks the
// console down (or not), then raises the control event in itself the way the
// console host does, with a thread at the system's control routine. Exit 2:
// still alive 1 s later; 3: no control routine.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/process.h"

namespace {
bool Ignore(std::uint32_t /*controlEvent*/) { return true; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  platform::EndCleanlyOnTermination();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 65;
  std::fclose(file);
  platform::RemoveOnTermination(argv[1]);
  if (std::atoi(argv[3]) != 0) platform::SetControlHandler(&Ignore, true);

  FARPROC routine = ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
  if (routine == nullptr) return 3;
  const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
  const auto event = static_cast<std::uintptr_t>(std::strtoul(argv[2], nullptr, 10));
  HANDLE thread = ::CreateThread(nullptr, 0, start, reinterpret_cast<void*>(event), 0, nullptr);
  if (thread == nullptr) return 66;
  ::WaitForSingleObject(thread, 10000);
  ::Sleep(1000);
  return 2;
}
