// Reading the kernel's attribute files: bounded, never blocking, never
// writing. Anything malformed reads as "absent".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace linuxadl {

// Longest attribute text taken in; the overdrive table is well below it.
inline constexpr std::size_t kMaxAttributeBytes = 64 * 1024;

// Why a file gave no text.
enum class ReadFailure {
  None,
  Missing,     // no such file
  Refused,     // the file is there, but the driver refused the read (EPERM,
               // EBUSY, EAGAIN: a card that sleeps or is being reset)
  NotRegular,  // a device, FIFO, folder or socket: never read
  TooLarge,    // longer than the limit: refused, not cut
  Unreadable,  // no permission, or another error
};

struct FileText {
  std::optional<std::string> text;
  ReadFailure failure = ReadFailure::None;
  // Of the file that was opened, when it was.
  unsigned ownerUid = 0;
  unsigned mode = 0;
};

// The text of a regular file of at most limit bytes, opened without
// blocking (a FIFO or device planted where a file should be is refused at
// once, and so is /dev/zero).
FileText ReadBounded(const std::string& path, std::size_t limit);

// ReadBounded with the attribute limit; none on any failure.
std::optional<std::string> ReadAttribute(const std::string& path);

// A whole decimal number (surrounding blanks allowed); none for empty text,
// trailing garbage or a value outside the 64-bit range.
std::optional<std::int64_t> ParseDecimal(const std::string& text);
// A hexadecimal number with or without "0x".
std::optional<std::uint64_t> ParseHex(const std::string& text);

std::optional<std::int64_t> ReadDecimal(const std::string& path);
std::optional<std::uint64_t> ReadHex(const std::string& path);

// The text with blanks and line ends cut from both ends.
std::string Trim(const std::string& text);
std::vector<std::string> SplitLines(const std::string& text);

// A count clamped into an int, for the library's 32-bit records.
int ClampToInt(std::int64_t value);

}  // namespace linuxadl
