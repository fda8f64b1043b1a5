#include "platform/serial.h"

namespace platform {

Serial& SystemSerial();  // the backend's implementation

namespace {
Serial* g_override = nullptr;
}

Serial& CurrentSerial() { return g_override ? *g_override : SystemSerial(); }

ScopedSerialOverride::ScopedSerialOverride(Serial& serial) : previous_(g_override) { g_override = &serial; }

ScopedSerialOverride::~ScopedSerialOverride() { g_override = previous_; }

}  // namespace platform
