#include "peer_process.h"

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sharetest {
namespace {

std::string PeerPath() {
#ifdef _WIN32
  return platform::GetProgramFolder() + "share_area_peer.exe";
#else
  return platform::GetProgramFolder() + "share_area_peer";
#endif
}

}  // namespace

#ifdef _WIN32

PeerProcess::PeerProcess(const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &sa, 0)) return;
  if (!CreatePipe(&outRead, &outWrite, &sa, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return;
  }
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  std::string commandLine;
  commandLine.append(1, '"').append(PeerPath()).append(1, '"');
  for (const std::string& arg : args) commandLine.append(" \"").append(arg).append(1, '"');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  started_ = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
  CloseHandle(inRead);
  CloseHandle(outWrite);
  in_ = inWrite;
  out_ = outRead;
  if (started_) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
  }
}

std::string PeerProcess::ReadLine() {
  std::string line;
  char c;
  DWORD n = 0;
  while (ReadFile(static_cast<HANDLE>(out_), &c, 1, &n, nullptr) && n == 1) {
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

void PeerProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  DWORD n = 0;
  WriteFile(static_cast<HANDLE>(in_), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

int PeerProcess::Wait() {
  if (in_) {
    CloseHandle(static_cast<HANDLE>(in_));
    in_ = nullptr;
  }
  if (process_ && !waited_) {
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(static_cast<HANDLE>(process_), &code)) exitCode_ = static_cast<int>(code);
    waited_ = true;
  }
  return exitCode_;
}

PeerProcess::~PeerProcess() {
  Wait();
  if (out_) CloseHandle(static_cast<HANDLE>(out_));
  if (process_) CloseHandle(static_cast<HANDLE>(process_));
}

#else

PeerProcess::PeerProcess(const std::vector<std::string>& args) {
  int inPipe[2], outPipe[2];
  if (pipe(inPipe) != 0) return;
  if (pipe(outPipe) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return;
  }
  const std::string path = PeerPath();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    close(inPipe[0]);
    close(inPipe[1]);
    close(outPipe[0]);
    close(outPipe[1]);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  started_ = pid_ > 0;
}

std::string PeerProcess::ReadLine() {
  std::string line;
  char c;
  while (read(out_, &c, 1) == 1) {
    if (c == '\n') break;
    line += c;
  }
  return line;
}

void PeerProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) < 0) {
    // The peer has gone; Wait reports how it ended.
  }
}

int PeerProcess::Wait() {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  if (pid_ > 0 && !waited_) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    waited_ = true;
  }
  return exitCode_;
}

PeerProcess::~PeerProcess() {
  Wait();
  if (out_ >= 0) close(out_);
}

#endif

std::string RunPeer(const std::vector<std::string>& args) {
  PeerProcess peer(args);
  if (!peer.started()) return "<not started>";
  std::string line = peer.ReadLine();
  const int code = peer.Wait();
  if (code != 0) line += " <exit " + std::to_string(code) + ">";
  return line;
}

}  // namespace sharetest
