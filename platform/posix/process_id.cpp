#include <unistd.h>

#include "platform/process_id.h"

namespace platform {
namespace {

class PosixProcessIdSource final : public ProcessIdSource {
 public:
  std::uint32_t CurrentProcessId() override { return static_cast<std::uint32_t>(::getpid()); }
};

}  // namespace

ProcessIdSource& SystemProcessIdSource() {
  static PosixProcessIdSource source;
  return source;
}

}  // namespace platform
