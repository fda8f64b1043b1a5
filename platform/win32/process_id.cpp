#include <windows.h>

#include "platform/process_id.h"

namespace platform {
namespace {

class Win32ProcessIdSource final : public ProcessIdSource {
 public:
  std::uint32_t CurrentProcessId() override { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }
};

}  // namespace

ProcessIdSource& SystemProcessIdSource() {
  static Win32ProcessIdSource source;
  return source;
}

}  // namespace platform
