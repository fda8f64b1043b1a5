#include "image_stamp.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::uint16_t ByteSumPortable(const std::uint8_t* data, std::size_t size, std::uint16_t start) {
  // Eight bytes at a time into four 16-bit lanes: each step adds at most
  // 2 x 255 to a lane, so 128 steps fit before the lanes are folded.
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr std::size_t kStepsPerFold = 128;
  std::uint32_t sum = start;  // wraps mod 2^32: the low 16 bits stay right
  std::size_t i = 0;
  while (size - i >= 8) {
    std::uint64_t lanes = 0;
    for (std::size_t step = 0; step < kStepsPerFold && size - i >= 8; ++step, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
    }
    sum += static_cast<std::uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                      (lanes >> 48));
  }
  for (; i < size; ++i) sum += data[i];
  return static_cast<std::uint16_t>(sum);
}

std::uint16_t ByteSum(const std::uint8_t* data, std::size_t size, std::uint16_t start) {
#if defined(__SSE2__)
  // Sum of absolute differences against zero: the sums of each eight bytes
  // of a 16-byte block in two 64-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;
  __m128i b = zero;
  std::size_t i = 0;
  for (; size - i >= 32; i += 32) {
    a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), zero));
    b = _mm_add_epi64(b, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16)), zero));
  }
  a = _mm_add_epi64(a, b);
  std::uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), a);
  const auto sum = static_cast<std::uint16_t>(start + lanes[0] + lanes[1]);
  return ByteSumPortable(data + i, size - i, sum);
#else
  return ByteSumPortable(data, size, start);
#endif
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
