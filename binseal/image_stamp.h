// The stamped image: the input padded with zeros to the target size, with
// the input's length and 16-bit byte sum in the last eight bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace binseal {

// Bytes at the end of the image taken by the length and the sum.
inline constexpr std::uint32_t kTrailerSize = 8;

// Target size from its command-line text: hexadecimal when the text starts
// with "0x" or "0X", decimal otherwise; reading stops at the first character
// that is not part of the number. No number, or one beyond 32 bits, gives 0.
std::uint32_t ParseTargetSize(const wchar_t* text);

// Sum of all bytes modulo 65536; start carries the sum of earlier pieces.
// Uses the processor's vector unit where the build targets one.
std::uint16_t ByteSum(const std::uint8_t* data, std::size_t size, std::uint16_t start = 0);
// The same without a vector unit (the 32-bit Windows build); callable
// everywhere so it is checked on every host.
std::uint16_t ByteSumPortable(const std::uint8_t* data, std::size_t size, std::uint16_t start = 0);

// True when an input of fileSize bytes and the trailer fit in target bytes.
// Computed in 64 bits: no input size can wrap past the check.
bool FitsTarget(std::uint64_t fileSize, std::uint32_t target);

// Writes the 8-byte trailer at `at`: fileSize, then the sum zero-extended
// to 32 bits, both little-endian.
void WriteTrailer(std::uint8_t* at, std::uint32_t fileSize, std::uint16_t sum);

// image holds target bytes: the input's fileSize bytes, then zeros. Writes
// the trailer (length at target - 8, sum at target - 4, little-endian) and
// returns the sum. Requires FitsTarget(fileSize, target).
std::uint16_t StampImage(std::uint8_t* image, std::uint32_t target, std::uint32_t fileSize);

}  // namespace binseal
