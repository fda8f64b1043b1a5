#include "platform/clock.h"

namespace platform {

Clock& SystemClock();  // the backend's clock

namespace {
Clock* g_override = nullptr;
}

Clock& CurrentClock() { return g_override ? *g_override : SystemClock(); }

ScopedClockOverride::ScopedClockOverride(Clock& clock) : previous_(g_override) { g_override = &clock; }

ScopedClockOverride::~ScopedClockOverride() { g_override = previous_; }

}  // namespace platform
