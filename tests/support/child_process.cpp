#include "child_process.h"

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace testing_support {

// Each backend gives the handful of operations the portable part builds on.
#ifdef _WIN32

struct ChildProcess::Impl {
  PROCESS_INFORMATION pi{};
  HANDLE input = nullptr;   // our end of its stdin
  HANDLE output = nullptr;  // our end of its stdout
  bool waited = false;
  int exitCode = -1;

  static std::unique_ptr<Impl> Launch(const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    if (!::CreatePipe(&inRead, &inWrite, &sa, 0)) return nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &sa, 0)) {
      ::CloseHandle(inRead);
      ::CloseHandle(inWrite);
      return nullptr;
    }
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine;
    for (const auto& a : args) commandLine += "\"" + a + "\" ";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    auto impl = std::make_unique<Impl>();
    const BOOL ok = ::CreateProcessA(args[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &si, &impl->pi);
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    if (!ok) {
      ::CloseHandle(inWrite);
      ::CloseHandle(outRead);
      return nullptr;
    }
    impl->input = inWrite;
    impl->output = outRead;
    return impl;
  }

  bool ReadByte(char& c) {
    DWORD n = 0;
    return ::ReadFile(output, &c, 1, &n, nullptr) && n == 1;
  }

  bool WriteAll(const std::string& data) {
    if (!input) return false;
    DWORD n = 0;
    return ::WriteFile(input, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) && n == data.size();
  }

  void CloseInput() {
    if (input) {
      ::CloseHandle(input);
      input = nullptr;
    }
  }

  void Kill() { ::TerminateProcess(pi.hProcess, 9); }

  int WaitForExit() {
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    return ::GetExitCodeProcess(pi.hProcess, &code) ? static_cast<int>(code) : -1;
  }

  ~Impl() {
    CloseInput();
    ::CloseHandle(output);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
  }
};

std::string SiblingProgram(const std::string& baseName) { return platform::GetProgramFolder() + baseName + ".exe"; }

#else

struct ChildProcess::Impl {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  bool waited = false;
  int exitCode = -1;

  static std::unique_ptr<Impl> Launch(const std::vector<std::string>& args) {
    // Close-on-exec keeps these pipes out of other children started meanwhile.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return nullptr;
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    impl->input = in[1];
    impl->output = out[0];
    return impl;
  }

  bool ReadByte(char& c) {
    for (;;) {
      const ssize_t n = ::read(output, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      return n == 1;
    }
  }

  bool WriteAll(const std::string& data) {
    if (input < 0) return false;
    return ::write(input, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  }

  void CloseInput() {
    if (input >= 0) {
      ::close(input);
      input = -1;
    }
  }

  void Kill() { ::kill(pid, SIGKILL); }

  int WaitForExit() {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~Impl() {
    CloseInput();
    ::close(output);
  }
};

std::string SiblingProgram(const std::string& baseName) { return platform::GetProgramFolder() + baseName; }

#endif

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  CloseInput();
  Kill();
  Wait();
}

bool ChildProcess::Start(const std::vector<std::string>& args) {
  if (impl_ || args.empty()) return false;
  impl_ = Impl::Launch(args);
  return impl_ != nullptr;
}

bool ChildProcess::ReadLine(std::string& line) {
  line.clear();
  if (!impl_) return false;
  char c;
  while (impl_->ReadByte(c)) {
    if (c == '\n') return true;
#ifdef _WIN32
    if (c == '\r') continue;  // the child's text-mode output
#endif
    line.push_back(c);
  }
  return !line.empty();
}

std::string ChildProcess::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

bool ChildProcess::WriteLine(const std::string& line) { return impl_ && impl_->WriteAll(line + "\n"); }

void ChildProcess::CloseInput() {
  if (impl_) impl_->CloseInput();
}

void ChildProcess::Kill() {
  if (impl_ && !impl_->waited) impl_->Kill();
}

int ChildProcess::Wait() {
  if (!impl_) return -1;
  impl_->CloseInput();
  if (!impl_->waited) {
    impl_->exitCode = impl_->WaitForExit();
    impl_->waited = true;
  }
  return impl_->exitCode;
}

}  // namespace testing_support
