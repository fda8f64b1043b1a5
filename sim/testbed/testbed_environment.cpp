#include "testbed/testbed_environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim::testbed {
namespace {

bool Preloaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, kPreloadLibrary);
}

std::string PreloadValue() {
  std::string preload = kPreloadLibrary;
  if (const char* inherited = std::getenv("LD_PRELOAD"); inherited && *inherited) {
    if (std::strstr(inherited, kPreloadLibrary)) return inherited;
    preload += ":";
    preload += inherited;
  }
  return preload;
}

// A sanitized program refuses to start when its runtime is not the first
// library loaded; behind the preload it is not, and that is harmless here.
std::string AsanOptionsValue() {
  std::string asan = "verify_asan_link_order=0";
  if (const char* inherited = std::getenv("ASAN_OPTIONS"); inherited && *inherited) {
    if (std::strstr(inherited, asan.c_str())) return inherited;
    asan = std::string(inherited) + ":" + asan;
  }
  return asan;
}

}  // namespace

std::map<std::string, std::string> TestbedEnvironment(const std::string& root) {
  std::map<std::string, std::string> env;
  env["LD_PRELOAD"] = PreloadValue();
  env["UMOCKDEV_DIR"] = root;
  env["ASAN_OPTIONS"] = AsanOptionsValue();
  return env;
}

bool RestartUnderPreload() {
  static const char kGuard[] = "TLV_USB_SIM_RESTARTED";
  if (Preloaded()) return true;
  if (std::getenv(kGuard)) return false;  // restarted once already and still without it
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) return false;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv("LD_PRELOAD", PreloadValue().c_str(), 1);
  ::setenv("ASAN_OPTIONS", AsanOptionsValue().c_str(), 1);
  ::setenv(kGuard, "1", 1);
  ::execv("/proc/self/exe", argv.data());
  return false;
}

}  // namespace sim::testbed
