#include "child_process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Sanitizer settings every child gets, after whatever the caller set.
const std::pair<const char*, const char*> kSanitizerOptions[] = {
    {"ASAN_OPTIONS", "exitcode=86"},
#ifdef TLV_LSAN_SUPPRESSIONS
    {"LSAN_OPTIONS", "exitcode=86:suppressions=" TLV_LSAN_SUPPRESSIONS},
#else
    {"LSAN_OPTIONS", "exitcode=86"},
#endif
    {"UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:exitcode=87"},
};
static_assert(kAddressSanitizerExit == 86 && kUndefinedSanitizerExit == 87);

// What the output streams of one child have delivered so far.
struct Streams {
  std::mutex mutex;
  std::condition_variable changed;
  std::string out;
  std::string err;
  std::size_t lineStart = 0;  // first byte of out that ReadLine has not returned
  bool outEnded = false;
  bool errEnded = false;

  void Append(bool isErr, const char* data, std::size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      (isErr ? err : out).append(data, size);
    }
    changed.notify_all();
  }
  void End(bool isErr) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      (isErr ? errEnded : outEnded) = true;
    }
    changed.notify_all();
  }
};

std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

// A child that ended through a sanitizer fails the test that started it.
void CheckSanitizers(const std::vector<std::string>& argv, int exitCode, const std::string& err) {
  const bool code = exitCode == kAddressSanitizerExit || exitCode == kUndefinedSanitizerExit;
  const bool report = err.find("ERROR: AddressSanitizer") != std::string::npos ||
                      err.find("ERROR: LeakSanitizer") != std::string::npos ||
                      err.find("runtime error:") != std::string::npos;
  if (code || report) {
    ADD_FAILURE() << "sanitizer report from " << Joined(argv) << " (exit code " << exitCode << "):\n" << err;
  }
}

}  // namespace

#ifdef _WIN32

namespace {

// One argument quoted the way the C runtime splits a command line.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string EnvironmentBlock(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  char* block = ::GetEnvironmentStringsA();
  for (const char* p = block; p && *p; p += std::strlen(p) + 1) {
    const char* eq = std::strchr(p + 1, '=');  // names like "=C:" start with '='
    if (eq) env[std::string(p, static_cast<std::size_t>(eq - p))] = eq + 1;
  }
  if (block) ::FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : extra) env[name] = value;
  std::string out;
  for (const auto& [name, value] : env) out += name + "=" + value + '\0';
  return out + '\0';
}

}  // namespace

struct ChildProcess::Impl {
  std::vector<std::string> argv;
  PROCESS_INFORMATION pi{};
  HANDLE input = nullptr;
  Streams streams;
  std::thread outReader, errReader;
  bool waited = false;
  int exitCode = -1;

  bool Launch(const LaunchOptions& options) {
    if (options.console == LaunchOptions::Console::Pty) return false;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(&inRead, &inWrite, &sa, 0)) return false;
    if (!::CreatePipe(&outRead, &outWrite, &sa, 0)) return false;
    if (!::CreatePipe(&errRead, &errWrite, &sa, 0)) return false;
    for (HANDLE ours : {inWrite, outRead, errRead}) ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine;
    for (const auto& a : argv) commandLine += Quoted(a) + " ";
    std::map<std::string, std::string> env = options.env;
    for (const auto& [name, value] : kSanitizerOptions) {
      const char* old = std::getenv(name);
      env[name] = (env.count(name) ? env[name] + ":" : old ? std::string(old) + ":" : std::string()) + value;
    }
    std::string block = EnvironmentBlock(env);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    const BOOL ok = ::CreateProcessA(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, block.data(),
                                     options.cwd.empty() ? nullptr : options.cwd.c_str(), &si, &pi);
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (!ok) {
      ::CloseHandle(inWrite);
      ::CloseHandle(outRead);
      ::CloseHandle(errRead);
      return false;
    }
    input = inWrite;
    outReader = std::thread([this, outRead] { Pump(outRead, false); });
    errReader = std::thread([this, errRead] { Pump(errRead, true); });
    return true;
  }

  void Pump(HANDLE from, bool isErr) {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) streams.Append(isErr, buffer, n);
    ::CloseHandle(from);
    streams.End(isErr);
  }

  bool Write(const std::string& data) {
    if (!input) return false;
    DWORD n = 0;
    return ::WriteFile(input, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) && n == data.size();
  }

  void CloseInput() {
    if (input) ::CloseHandle(input);
    input = nullptr;
  }

  void Kill() { ::TerminateProcess(pi.hProcess, 9); }

  // Exit code, or nothing yet (false) after limit.
  bool Reap(std::chrono::milliseconds limit, int& code) {
    if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return false;
    DWORD c = 0;
    code = ::GetExitCodeProcess(pi.hProcess, &c) ? static_cast<int>(c) : -1;
    return true;
  }

  int TerminalFd() const { return -1; }

  void Close() {
    CloseInput();
    if (outReader.joinable()) outReader.join();
    if (errReader.joinable()) errReader.join();
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
  }
};

std::string SiblingProgram(const std::string& baseName) { return platform::GetProgramFolder() + baseName + ".exe"; }

#else

namespace {

// Writes all of data; a reader that went away gives false, not SIGPIPE.
bool WriteAll(int fd, const std::string& data) {
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!ok && errno == EPIPE) {
    const timespec none{0, 0};
    ::sigtimedwait(&pipeSignal, nullptr, &none);  // drop the one the write raised
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return program;
    start = end + 1;
  }
}

}  // namespace

struct ChildProcess::Impl {
  std::vector<std::string> argv;
  pid_t pid = -1;
  int input = -1;   // pipe to its standard input (Pipes)
  int master = -1;  // pty master (Pty)
  int slave = -1;   // pty slave, kept open for the test (Pty)
  int wakeRead = -1, wakeWrite = -1;  // tells the readers to stop
  Streams streams;
  std::thread outReader, errReader;
  bool waited = false;
  int exitCode = -1;

  bool Launch(const LaunchOptions& options) {
    const bool pty = options.console == LaunchOptions::Console::Pty;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, wake[2] = {-1, -1};
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) return false;
    wakeRead = wake[0];
    wakeWrite = wake[1];
    if (pty) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
      const char* name = ::ptsname(master);
      if (name == nullptr) return false;
      slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave < 0) return false;
    } else if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      return false;
    }

    // Everything the child needs is prepared here: after fork it may only
    // make async-signal-safe calls.
    const std::string path = FindOnPath(argv[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq) env.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), eq + 1);
    }
    for (const auto& [name, value] : options.env) env[name] = value;
    for (const auto& [name, value] : kSanitizerOptions) {
      auto it = env.find(name);
      env[name] = (it != env.end() && !it->second.empty() ? it->second + ":" : std::string()) + value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      if (pty) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
      } else {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
      }
      ::dup2(err[1], STDERR_FILENO);
      // A test may have changed these; the program must start as from a shell.
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::sigaction(s, &plain, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
      ::execve(path.c_str(), args.data(), envp.data());
      _exit(127);
    }
    ::close(err[1]);
    int outFd = master;
    if (!pty) {
      ::close(in[0]);
      ::close(out[1]);
      input = in[1];
      outFd = out[0];
    }
    outReader = std::thread([this, outFd, pty] { Pump(outFd, false, pty); });
    errReader = std::thread([this, fd = err[0]] { Pump(fd, true, false); });
    return true;
  }

  // Reads fd until its end; a pty master (owned by Impl) is read until
  // Close wakes the reader, since the slave the test keeps open means the
  // master never sees an end.
  void Pump(int fd, bool isErr, bool isMaster) {
    char buffer[4096];
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
      const int ready = ::poll(p, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (p[1].revents && !(p[0].revents & (POLLIN | POLLHUP)))) break;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      streams.Append(isErr, buffer, static_cast<std::size_t>(n));
    }
    if (!isMaster) ::close(fd);
    streams.End(isErr);
  }

  bool Write(const std::string& data) {
    const int fd = master >= 0 ? master : input;
    return fd >= 0 && WriteAll(fd, data);
  }

  void CloseInput() {
    if (input >= 0) ::close(input);
    input = -1;
  }

  void Kill() { ::kill(pid, SIGKILL); }

  bool Reap(std::chrono::milliseconds limit, int& code) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) {
        code = -1;
        return true;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling the exit, not synchronising
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  int TerminalFd() const { return slave; }

  void Close() {
    CloseInput();
    if (master >= 0) {
      // Output still on its way through the terminal: let the reader go on
      // until nothing more has come for a moment.
      std::unique_lock<std::mutex> lock(streams.mutex);
      for (int i = 0; i < 100; ++i) {
        const std::size_t before = streams.out.size();
        if (!streams.changed.wait_for(lock, std::chrono::milliseconds(30),
                                      [&] { return streams.out.size() != before; })) {
          break;
        }
      }
    }
    if (wakeWrite >= 0) {
      (void)!::write(wakeWrite, "x", 1);
    }
    if (outReader.joinable()) outReader.join();
    if (errReader.joinable()) errReader.join();
  }

  // The terminal stays open until here, for looking at its settings after the run.
  ~Impl() {
    for (int fd : {master, slave, wakeRead, wakeWrite}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

std::string SiblingProgram(const std::string& baseName) { return platform::GetProgramFolder() + baseName; }

#endif

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  if (!impl_->waited) {
    impl_->Kill();
    int code;
    impl_->Reap(std::chrono::hours(1), code);
  }
  impl_->Close();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const LaunchOptions& options) {
  if (impl_ || argv.empty()) return false;
  auto impl = std::make_unique<Impl>();
  impl->argv = argv;
  if (!impl->Launch(options)) {
    impl->waited = true;  // nothing to reap
    impl->Close();
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds limit) {
  line.clear();
  if (!impl_) return false;
  Streams& s = impl_->streams;
  std::unique_lock<std::mutex> lock(s.mutex);
  std::size_t end = std::string::npos;
  s.changed.wait_for(lock, limit, [&] {
    end = s.out.find('\n', s.lineStart);
    return end != std::string::npos || s.outEnded;
  });
  if (end == std::string::npos) {
    if (!s.outEnded || s.lineStart == s.out.size()) return false;
    end = s.out.size();  // the last line has no line end
  }
  line = s.out.substr(s.lineStart, end - s.lineStart);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  s.lineStart = end + 1 > s.out.size() ? s.out.size() : end + 1;
  return true;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  std::string line;
  ReadLine(line, limit);
  return line;
}

bool ChildProcess::WaitForOutput(const std::string& needle, std::chrono::milliseconds limit) {
  if (!impl_) return false;
  Streams& s = impl_->streams;
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.changed.wait_for(lock, limit, [&] { return s.out.find(needle) != std::string::npos; });
}

std::string ChildProcess::Output() const {
  if (!impl_) return std::string();
  std::lock_guard<std::mutex> lock(impl_->streams.mutex);
  return impl_->streams.out;
}

std::string ChildProcess::Errors() const {
  if (!impl_) return std::string();
  std::lock_guard<std::mutex> lock(impl_->streams.mutex);
  return impl_->streams.err;
}

bool ChildProcess::Write(const std::string& text) { return impl_ && impl_->Write(text); }

void ChildProcess::CloseInput() {
  if (impl_) impl_->CloseInput();
}

void ChildProcess::Kill() {
  if (impl_ && !impl_->waited) impl_->Kill();
}

#ifndef _WIN32
void ChildProcess::Signal(int signal) {
  if (impl_ && !impl_->waited && impl_->pid > 0) ::kill(impl_->pid, signal);
}
#endif

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (!impl_) return -1;
  if (impl_->waited) return impl_->exitCode;
  impl_->CloseInput();
  int code = -1;
  if (!impl_->Reap(limit, code)) {
    ADD_FAILURE() << Joined(impl_->argv) << " still ran after " << limit.count() << " ms; killed";
    impl_->Kill();
    impl_->Reap(std::chrono::hours(1), code);
    code = -1;
  }
  impl_->waited = true;
  impl_->exitCode = code;
  // The rest of its output; a process it left behind (a wine server) may
  // hold the pipes open, so the wait has a limit.
  {
    Streams& s = impl_->streams;
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool pipes = impl_->TerminalFd() < 0;
    s.changed.wait_for(lock, std::chrono::seconds(5), [&] { return s.errEnded && (s.outEnded || !pipes); });
  }
  impl_->Close();
  CheckSanitizers(impl_->argv, code, Errors());
  return code;
}

int ChildProcess::TerminalFd() const { return impl_ ? impl_->TerminalFd() : -1; }

RunResult RunProgram(const std::vector<std::string>& argv, const LaunchOptions& options, const std::string& stdinText,
                     std::chrono::milliseconds limit) {
  RunResult result;
  ChildProcess child;
  if (!child.Start(argv, options)) {
    ADD_FAILURE() << "cannot start " << Joined(argv);
    return result;
  }
  // Both outputs are read by their own threads, so writing all the input
  // first cannot block against a program that prints before it reads.
  child.Write(stdinText);
  child.CloseInput();
  result.exitCode = child.Wait(limit);
  result.out = child.Output();
  result.err = child.Errors();
  return result;
}

bool IsWindowsProgram(const std::string& program) {
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::vector<std::string> ProgramCommand(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
#if !defined(_WIN32) && defined(TLV_WINE_RUN)
  if (IsWindowsProgram(program)) argv.push_back(TLV_WINE_RUN);
#endif
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string WinePrefix() {
  // A test's own session (isolation.h), where scripts/wine-run runs it.
  if (const char* session = std::getenv("WINE_RUN_SESSION"); session && *session) return session;
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return prefix;
#ifdef TLV_DEFAULT_WINEPREFIX
  return TLV_DEFAULT_WINEPREFIX;
#else
  return std::string();
#endif
}

}  // namespace testing_support
