#include "replay/display_library_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sim::replay {
namespace {

#ifndef TLV_REPLAY_STANDIN_NATIVE
#define TLV_REPLAY_STANDIN_NATIVE ""
#endif
#ifndef TLV_REPLAY_STANDIN_WIN64
#define TLV_REPLAY_STANDIN_WIN64 ""
#endif
#ifndef TLV_REPLAY_STANDIN_WIN32
#define TLV_REPLAY_STANDIN_WIN32 ""
#endif

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool IsTlvIsp(const std::string& word) {
  const std::size_t cut = word.find_last_of('/');
  return Lower(cut == std::string::npos ? word : word.substr(cut + 1)).rfind("tlvisp", 0) == 0;
}

// The program the command runs: the first word naming TlvISP (a Windows one
// runs under a starter such as scripts/wine-run), a bare name looked up in
// PATH as the shell would. Nothing else: the stand-in goes into that
// folder, never beside a shell or a starter.
std::string FindProgram(const std::vector<std::string>& command, bool& windows) {
  for (const std::string& word : command) {
    if (!IsTlvIsp(word)) continue;
    windows = Lower(word).size() > 4 && Lower(word).compare(word.size() - 4, 4, ".exe") == 0;
    if (word.find('/') != std::string::npos) {
      if (IsRegularFile(word)) return word;
      continue;
    }
    const char* path = std::getenv("PATH");
    const std::string list = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = list.find(':', start);
      std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (folder.empty()) folder = ".";
      const std::string candidate = folder + "/" + word;
      if (IsRegularFile(candidate)) return candidate;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return std::string();
}

bool ReadAll(const std::string& path, std::string& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  out.clear();
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) out.append(buffer, n);
  return !std::ferror(file.get());
}

// A PE image's machine: 0x14c for 32-bit x86, 0x8664 for x64; 0 for anything else.
unsigned PeMachine(const std::string& image) {
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return 0;
  std::uint32_t at = 0;
  std::memcpy(&at, image.data() + 0x3C, 4);
  if (at > image.size() - 6 || image.compare(at, 4, std::string("PE\0\0", 4)) != 0) return 0;
  return static_cast<unsigned char>(image[at + 4]) | static_cast<unsigned>(static_cast<unsigned char>(image[at + 5])) << 8;
}

// Where a Windows program under wine finds a file of this system (drive Z: is the root).
std::string WinePath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

bool DisplayLibraryReplay::Prepare(const Recording& recording, const std::string& recordingPath,
                                   const std::vector<std::string>& command, const std::string& standIn,
                                   std::map<std::string, std::string>& environment, std::string& error) {
  bool loaded = false;
  for (const Event& e : recording.events) {
    if (e.kind == EventKind::AdlLoad && e.result) loaded = true;
    if (e.kind == EventKind::AdlCall) calls_.push_back(&e);
  }
  // A run that found no display library replays without one.
  if (!loaded && calls_.empty()) return true;

  bool windows = false;
  const std::string program = command.empty() ? std::string() : FindProgram(command, windows);
  if (program.empty()) {
    error = "cannot find TlvISP in the command to put the stand-in display library beside it";
    return false;
  }
  std::string source = standIn;
  std::string image;
  if (source.empty() && windows) {
    if (!ReadAll(program, image)) {
      error = "cannot read " + program;
      return false;
    }
    const unsigned machine = PeMachine(image);
    source = machine == 0x8664 ? TLV_REPLAY_STANDIN_WIN64 : machine == 0x14c ? TLV_REPLAY_STANDIN_WIN32 : "";
  } else if (source.empty()) {
    source = TLV_REPLAY_STANDIN_NATIVE;
  }
  std::string library;
  if (source.empty() || !ReadAll(source, library)) {
    error = "no stand-in display library built for " + program + (source.empty() ? "" : " (cannot read " + source + ")") +
            "; name one with --display-library";
    return false;
  }

  const std::size_t cut = program.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : program.substr(0, cut);
  const std::string target = folder + (windows ? "/atiadlxx.dll" : "/libatiadlxx.so");
  std::string present;
  if (ReadAll(target, present)) {
    // The same stand-in already there (a test put it) is used as it is.
    if (present != library) {
      error = target + " already exists; the replay puts the stand-in display library there and replaces nothing";
      return false;
    }
  } else {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (fd < 0) {
      error = "cannot create " + target + ": " + std::strerror(errno);
      return false;
    }
    placed_ = target;
    std::size_t done = 0;
    while (done < library.size()) {
      const ssize_t n = ::write(fd, library.data() + done, library.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || done != library.size()) {
      error = "cannot write " + target;
      return false;
    }
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/tlv-replay-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a folder for the display library's verdict";
    return false;
  }
  folder_ = pattern;
  verdict_ = folder_ + "/verdict";
  if (std::FILE* f = std::fopen(verdict_.c_str(), "wb")) std::fclose(f);
  const std::string path = Absolute(recordingPath);
  environment["TLV_ADL_REPLAY"] = windows ? WinePath(path) : path;
  environment["TLV_ADL_REPLAY_VERDICT"] = windows ? WinePath(verdict_) : verdict_;
  return true;
}

std::string DisplayLibraryReplay::Divergence() const {
  if (calls_.empty() && verdict_.empty()) return std::string();
  std::string text;
  if (!verdict_.empty()) ReadAll(verdict_, text);
  std::size_t consumed = 0, start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("diverged ", 0) == 0) return line.substr(9);
    if (line.rfind("consumed ", 0) == 0) ++consumed;
    start = end + 1;
  }
  if (consumed >= calls_.size()) return std::string();
  const Event& e = *calls_[consumed];
  return "exchange " + std::to_string(e.number) + " (adl.call " + e.path +
         "): the recording expected it, the run ended without it";
}

DisplayLibraryReplay::~DisplayLibraryReplay() {
  if (!placed_.empty()) ::unlink(placed_.c_str());
  if (!verdict_.empty()) ::unlink(verdict_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace sim::replay
