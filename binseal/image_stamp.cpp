#include "image_stamp.h"

namespace binseal {

namespace {

int DigitValue(wchar_t c, unsigned base) {
  int value = -1;
  if (c >= L'0' && c <= L'9') value = c - L'0';
  else if (c >= L'a' && c <= L'f') value = c - L'a' + 10;
  else if (c >= L'A' && c <= L'F') value = c - L'A' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint32_t ParseTargetSize(const wchar_t* text) {
  if (text == nullptr) return 0;
  unsigned base = 10;
  const wchar_t* p = text;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
    base = 16;
    p += 2;
  } else {
    while (IsSpace(*p)) ++p;
    if (*p == L'+') ++p;
  }
  std::uint64_t value = 0;
  for (int digit; (digit = DigitValue(*p, base)) >= 0; ++p) {
    value = value * base + static_cast<unsigned>(digit);
    // A size beyond 32 bits cannot be stamped; it reads as no number.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint16_t ByteSum(const std::uint8_t* data, std::size_t size, std::uint16_t start) {
  std::uint32_t sum = start;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];  // wraps mod 2^32: the low 16 bits stay right
  return static_cast<std::uint16_t>(sum);
}

bool FitsTarget(std::uint64_t fileSize, std::uint32_t target) {
  return fileSize <= target && target - fileSize >= kTrailerSize;
}

void WriteTrailer(std::uint8_t* at, std::uint32_t fileSize, std::uint16_t sum) {
  PutLe32(at, fileSize);
  PutLe32(at + 4, sum);
}

std::uint16_t StampImage(std::uint8_t* image, std::uint32_t target, std::uint32_t fileSize) {
  std::uint16_t sum = ByteSum(image, fileSize);
  WriteTrailer(image + (target - kTrailerSize), fileSize, sum);
  return sum;
}

}  // namespace binseal
