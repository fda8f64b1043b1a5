#include "platform/services.h"

namespace platform {

Services& SystemServices();  // the backend's own

namespace {
Services* g_override = nullptr;
}

Services& CurrentServices() { return g_override ? *g_override : SystemServices(); }

ScopedServicesOverride::ScopedServicesOverride(Services& value) : previous_(g_override) { g_override = &value; }

ScopedServicesOverride::~ScopedServicesOverride() { g_override = previous_; }

}  // namespace platform
