// tlv-console-close IMAGE: closes the console of every running IMAGE (an
// executable's file name, e.g. TlvISP.exe) the way the console host does when
// its window closes: a thread at the system's control routine with
// CTRL_CLOSE_EVENT in that process and in each process it started (they share
// its console: "cls" and "PAUSE" run in a command processor). Used by the
// soak to end Windows runs at a random moment.
// Exit 0: the event went to at least one process; 1: no IMAGE runs;
// 2: usage; 3: the event could not be raised.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Entry {
  DWORD pid;
  DWORD parent;
  std::wstring name;
};

std::vector<Entry> Processes() {
  std::vector<Entry> list;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return list;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  }
  ::CloseHandle(snapshot);
  return list;
}

bool RaiseClose(DWORD pid, LPTHREAD_START_ROUTINE routine) {
  HANDLE process = ::OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                     PROCESS_VM_WRITE | PROCESS_VM_READ,
                                 FALSE, pid);
  if (process == nullptr) return false;
  HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void*>(CTRL_CLOSE_EVENT), 0,
                                       nullptr);
  ::CloseHandle(process);
  if (thread == nullptr) return false;
  ::CloseHandle(thread);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: tlv-console-close IMAGE\n", stderr);
    return 2;
  }
  // kernel32 sits at the same address in every process of a session.
  FARPROC routine = ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
  if (routine == nullptr) {
    std::fputs("tlv-console-close: the system has no control routine\n", stderr);
    return 3;
  }
  const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));

  const std::vector<Entry> all = Processes();
  std::vector<DWORD> targets;
  for (const Entry& e : all) {
    if (::lstrcmpiW(e.name.c_str(), argv[1]) == 0) targets.push_back(e.pid);
  }
  if (targets.empty()) return 1;
  // Add what the targets started, and what those started.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    for (const Entry& e : all) {
      if (e.parent == targets[i] && e.pid != targets[i]) {
        bool known = false;
        for (DWORD t : targets) known = known || t == e.pid;
        if (!known) targets.push_back(e.pid);
      }
    }
  }
  int raised = 0;
  for (DWORD pid : targets) {
    if (RaiseClose(pid, start)) ++raised;
  }
  if (raised == 0) {
    std::fprintf(stderr, "tlv-console-close: could not raise the event (error %lu)\n", ::GetLastError());
    return 3;
  }
  return 0;
}
