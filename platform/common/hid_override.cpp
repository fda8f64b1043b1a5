#include "platform/hid.h"

namespace platform {

Hid& SystemHid();  // the backend's implementation

namespace {
Hid* g_override = nullptr;
}

Hid& CurrentHid() { return g_override ? *g_override : SystemHid(); }

ScopedHidOverride::ScopedHidOverride(Hid& hid) : previous_(g_override) { g_override = &hid; }

ScopedHidOverride::~ScopedHidOverride() { g_override = previous_; }

}  // namespace platform
