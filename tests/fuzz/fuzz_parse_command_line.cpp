// Feeds arbitrary argument vectors to the option parser: arguments are the
// input split at NUL bytes, up to kMaxArguments of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "isp/update_ini.h"

namespace {
constexpr std::size_t kMaxArguments = 128;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout) != nullptr);
  (void)quiet;
  std::vector<std::string> args = {"TlvISP"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      // Each argument is copied, upper-cased and compared with every option,
      // so long lists of short arguments made the campaigns slow; past /CMD's
      // 66 bytes more arguments reach no new code.
      if (args.size() == kMaxArguments) break;
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  RunOptions options;
  bool work = ParseCommandLine(static_cast<int>(args.size()), argv.data(), options, "/nonexistent-tlv-folder/");
  if (work && options.ArgumentsFailed) __builtin_trap();
  if (options.CmdLength > sizeof options.CmdReport) __builtin_trap();
  if (options.InterfaceRequested && (options.InterfaceIndex < 0 || options.InterfaceIndex > 3)) __builtin_trap();
  FreeUpdateIni();
  return 0;
}
