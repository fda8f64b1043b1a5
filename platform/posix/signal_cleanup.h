// Steps of the clean end after a termination signal, one per backend file
// that holds the state. Each is async-signal-safe: system calls on state
// prepared in advance, no locks, no allocation.
#pragma once

namespace platform::signal_cleanup {

// Brings back the terminal's input mode, shows the cursor and resets the
// colour, when the program changed them.
void RestoreConsole();

// Releases every named mutex this process owns, as Release would.
void ReleaseOwnedMutexes();

// Removes the shared-memory objects this process maps and no other process
// holds.
void RemoveLastMappings();

}  // namespace platform::signal_cleanup
