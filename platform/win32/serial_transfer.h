// The serial port's overlapped read and write, on any handle opened for
// overlapped I/O: kept apart so the time-limit and cancel logic can be
// exercised on handles that wine provides.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/serial.h"

namespace platform::win32 {

// Reads up to size bytes with its own auto-reset event, waiting at most
// timeoutMs; on time-out cancels the read and waits for the cancellation.
// A completion that reports an error is a failure.
SerialRead OverlappedSerialRead(HANDLE handle, std::uint8_t* data, std::size_t size, std::size_t* got,
                                std::uint32_t timeoutMs);
// Writes size bytes, waiting at most timeoutMs (INFINITE: no limit); true
// only when all of them were written.
bool OverlappedSerialWrite(HANDLE handle, const std::uint8_t* data, std::size_t size, std::size_t* written,
                           std::uint32_t timeoutMs);

}  // namespace platform::win32
