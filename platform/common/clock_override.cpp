#include "platform/clock.h"

#include <ctime>

namespace platform {

Clock& SystemClock();  // the backend's clock

namespace {
Clock* g_override = nullptr;
}

std::int64_t Clock::EpochSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

Clock& CurrentClock() { return g_override ? *g_override : SystemClock(); }

ScopedClockOverride::ScopedClockOverride(Clock& clock) : previous_(g_override) { g_override = &clock; }

ScopedClockOverride::~ScopedClockOverride() { g_override = previous_; }

}  // namespace platform
