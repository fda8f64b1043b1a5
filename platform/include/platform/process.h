// What happens to the process from outside: standard descriptors closed at
// start, a reader that goes away, a request to terminate.
#pragma once

#include <string>

namespace platform {

// Call first in main, before anything opens a file. Standard input, output
// and error that were closed at start are opened on the null device, so no
// file opened later takes their place; a reader that goes away makes writes
// fail instead of ending the program (as on Windows). Nothing to do on Windows.
void PrepareProcess();

// From now on a request to terminate (Linux: SIGTERM, SIGHUP, and SIGINT
// while the console is not locked down) ends the program with exit code
// 128 + the signal number, after it restores the console (input mode,
// cursor, colour), removes the file given to RemoveOnTermination and
// releases every named mutex the process owns. Windows: closing the console
// (its window, a Windows Terminal tab, "End task"), signing off, shutting
// down, and Ctrl+C or Ctrl+Break outside the lock-down end the program with
// exit code 0xC000013A after the same steps; the named mutexes belong to the
// threads that took them, and Windows releases them (abandoned) as the
// process ends.
void EndCleanlyOnTermination();

// The file a termination removes; "" for none. The text is copied.
void RemoveOnTermination(const std::string& path);

}  // namespace platform
