#include "platform/process_id.h"

namespace platform {

ProcessIdSource& SystemProcessIdSource();  // the backend's source

namespace {
ProcessIdSource* g_override = nullptr;
}

ProcessIdSource& CurrentProcessIdSource() { return g_override ? *g_override : SystemProcessIdSource(); }

ScopedProcessIdOverride::ScopedProcessIdOverride(ProcessIdSource& source) : previous_(g_override) {
  g_override = &source;
}

ScopedProcessIdOverride::~ScopedProcessIdOverride() { g_override = previous_; }

}  // namespace platform
