// Waits that last what they say. The default timer of Windows ticks every
// 15.6 ms, so Sleep(10) lasts a tick and Sleep(20) two; since Windows 10
// 2004 another program's raised resolution no longer shortens our waits.
// Best first: the resolution raised to 1 ms for the wait alone (Winmm,
// loaded from the system folder; every Windows version honours a process's
// own request), else a high-resolution waitable timer (Windows 10 1803 and
// later), else a plain Sleep. The raised resolution comes first because it
// is exact under wine too, where a waitable timer overshoots by 1 to 2 ms.
#pragma once

#include <cstdint>

namespace platform::win32 {

enum class WaitMechanism { HighResolutionTimer, RaisedResolution, PlainSleep };

// The mechanism the clock's waits use on this system.
WaitMechanism BestWaitMechanism();
const char* WaitMechanismName(WaitMechanism mechanism);

// Waits ms milliseconds with the given mechanism (alertable: queued
// completion routines may run and end the wait, as with SleepEx). False,
// without waiting, when the system lacks the mechanism.
bool WaitWith(WaitMechanism mechanism, std::uint32_t ms, bool alertable);

}  // namespace platform::win32
