#include "hwaccess/rw_config.h"

#include <memory>

namespace {
std::unique_ptr<TRwConfig> g_rwConfig;
}

TRwConfig& GetRwConfig() {
  if (!g_rwConfig) g_rwConfig = std::make_unique<TRwConfig>();
  return *g_rwConfig;
}

void ReleaseRwConfig() { g_rwConfig.reset(); }
