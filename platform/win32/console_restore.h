// The console's part of the clean end after a control event (console closed,
// sign-off, shut-down, Ctrl+C outside the lock-down).
#pragma once

namespace platform::win32 {

// Brings back the input mode, shows the cursor, returns to colour 7 and
// enables the Close item, where the program changed them. Runs on the
// system's handler thread while the program's own threads run on.
void RestoreConsoleAtTermination();

}  // namespace platform::win32
