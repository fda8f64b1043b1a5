#include "platform/process.h"

namespace platform {

// Windows gives every console program valid standard handles or none, and
// has no signals: a closed pipe is a failed write already.
void PrepareProcess() {}
void EndCleanlyOnTermination() {}
void RemoveOnTermination(const std::string& /*path*/) {}

}  // namespace platform
