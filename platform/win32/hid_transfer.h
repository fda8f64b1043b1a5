// One overlapped transfer with a time limit, on any handle opened for
// overlapped I/O. Kept apart from the HID code so it can be exercised on
// handles that wine provides (named pipes).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace platform::win32 {

// Starts a read (write == false) or write of size bytes on handle, with the
// manual-reset event as completion event, and waits at most timeoutMs
// (INFINITE for no limit). On time-out the transfer is cancelled and the
// cancellation awaited, so nothing lands in data after the return. The byte
// count (when given) is 0 unless the transfer succeeded.
bool OverlappedTransfer(HANDLE handle, HANDLE event, bool write, std::uint8_t* data, std::size_t size,
                        std::size_t* transferred, std::uint32_t timeoutMs);

// One report of the caller's size carried as a report of the device's own
// length (reportLength, from its capabilities; 0 when unknown): Windows takes
// only whole reports of that length. A write is cut or padded with zeros to
// it; a read takes a whole report and hands over what fits. The byte count is
// then the caller's: size for a write, what fits for a read.
bool ReportTransfer(HANDLE handle, HANDLE event, bool write, std::uint8_t* data, std::size_t size,
                    std::size_t* transferred, std::uint32_t timeoutMs, std::size_t reportLength);

}  // namespace platform::win32
