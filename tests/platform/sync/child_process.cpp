#include "child_process.h"

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>

struct ChildProcess::Impl {
  PROCESS_INFORMATION pi{};
  HANDLE input = nullptr;   // our end of its stdin
  HANDLE output = nullptr;  // our end of its stdout
  bool waited = false;
  int exitCode = -1;
};

bool ChildProcess::Start(const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!::CreatePipe(&inRead, &inWrite, &sa, 0)) return false;
  if (!::CreatePipe(&outRead, &outWrite, &sa, 0)) return false;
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
  impl_ = new Impl;
  const BOOL ok = ::CreateProcessA(args[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &si, &impl_->pi);
  ::CloseHandle(inRead);
  ::CloseHandle(outWrite);
  impl_->input = inWrite;
  impl_->output = outRead;
  if (!ok) {
    ::CloseHandle(inWrite);
    ::CloseHandle(outRead);
    delete impl_;
    impl_ = nullptr;
  }
  return ok != 0;
}

bool ChildProcess::ReadLine(std::string& line) {
  line.clear();
  if (!impl_) return false;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!::ReadFile(impl_->output, &c, 1, &n, nullptr) || n == 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line.push_back(c);
  }
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (!impl_ || !impl_->input) return false;
  const std::string data = line + "\n";
  DWORD n = 0;
  return ::WriteFile(impl_->input, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) && n == data.size();
}

void ChildProcess::CloseInput() {
  if (impl_ && impl_->input) {
    ::CloseHandle(impl_->input);
    impl_->input = nullptr;
  }
}

void ChildProcess::Kill() {
  if (impl_ && !impl_->waited) ::TerminateProcess(impl_->pi.hProcess, 9);
}

int ChildProcess::Wait() {
  if (!impl_) return -1;
  if (!impl_->waited) {
    ::WaitForSingleObject(impl_->pi.hProcess, INFINITE);
    DWORD code = 0;
    impl_->exitCode = ::GetExitCodeProcess(impl_->pi.hProcess, &code) ? static_cast<int>(code) : -1;
    impl_->waited = true;
  }
  return impl_->exitCode;
}

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  CloseInput();
  Kill();
  Wait();
  ::CloseHandle(impl_->output);
  ::CloseHandle(impl_->pi.hProcess);
  ::CloseHandle(impl_->pi.hThread);
  delete impl_;
}

std::string SiblingProgram(const std::string& baseName) { return platform::GetProgramFolder() + baseName + ".exe"; }

#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

struct ChildProcess::Impl {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  bool waited = false;
  int exitCode = -1;
};

bool ChildProcess::Start(const std::vector<std::string>& args) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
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
    return false;
  }
  impl_ = new Impl;
  impl_->pid = pid;
  impl_->input = in[1];
  impl_->output = out[0];
  return true;
}

bool ChildProcess::ReadLine(std::string& line) {
  line.clear();
  if (!impl_) return false;
  for (;;) {
    char c;
    const ssize_t n = ::read(impl_->output, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line.push_back(c);
  }
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (!impl_ || impl_->input < 0) return false;
  const std::string data = line + "\n";
  return ::write(impl_->input, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

void ChildProcess::CloseInput() {
  if (impl_ && impl_->input >= 0) {
    ::close(impl_->input);
    impl_->input = -1;
  }
}

void ChildProcess::Kill() {
  if (impl_ && !impl_->waited) ::kill(impl_->pid, SIGKILL);
}

int ChildProcess::Wait() {
  if (!impl_) return -1;
  if (!impl_->waited) {
    int status = 0;
    while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    impl_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    impl_->waited = true;
  }
  return impl_->exitCode;
}

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  CloseInput();
  Kill();
  Wait();
  ::close(impl_->output);
  delete impl_;
}

std::string SiblingProgram(const std::string& baseName) { return platform::GetProgramFolder() + baseName; }

#endif
