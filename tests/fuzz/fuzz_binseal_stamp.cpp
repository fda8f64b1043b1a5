// Target-size text and image stamping. Input: one length byte, that many
// bytes of target-size text (each byte one wide character), then the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "image_stamp.h"

namespace {

// The plain forms the parser must read exactly: digits only, or "0x" and
// hex digits only. Anything else is left to the parser's own rules.
bool ExpectedPlainValue(const std::wstring& text, std::uint32_t& value) {
  std::size_t start = 0;
  int base = 10;
  if (text.size() > 1 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    start = 2;
  }
  if (start == text.size()) return false;
  for (std::size_t i = start; i < text.size(); ++i) {
    wchar_t c = text[i];
    bool decimal = c >= L'0' && c <= L'9';
    bool hex = decimal || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    if (base == 10 ? !decimal : !hex) return false;
  }
  std::uint64_t v = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    wchar_t c = text[i];
    unsigned digit = c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10;
    v = v * base + digit;
    if (v > UINT32_MAX) {
      value = 0;
      return true;
    }
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

std::uint32_t Le32(const std::uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t textLength = data[0] < size - 1 ? data[0] : size - 1;
  std::wstring text;
  for (std::size_t i = 0; i < textLength; ++i) text.push_back(static_cast<wchar_t>(data[1 + i]));

  const std::uint32_t target = binseal::ParseTargetSize(text.c_str());
  std::uint32_t expected = 0;
  if (ExpectedPlainValue(text, expected) && expected != target) std::abort();

  const std::uint8_t* input = data + 1 + textLength;
  const std::size_t inputSize = size - 1 - textLength;
  if (!binseal::FitsTarget(inputSize, target)) {
    if (static_cast<std::uint64_t>(inputSize) + 8 <= target) std::abort();
    return 0;
  }
  if (target > inputSize + 65536) return 0;  // keep memory small; the layout does not change with size

  std::vector<std::uint8_t> image(target, 0);
  std::copy(input, input + inputSize, image.begin());
  const std::uint16_t sum = binseal::StampImage(image.data(), target, static_cast<std::uint32_t>(inputSize));

  std::uint32_t reference = 0;
  for (std::size_t i = 0; i < inputSize; ++i) reference += input[i];
  if (sum != static_cast<std::uint16_t>(reference)) std::abort();
  if (!std::equal(input, input + inputSize, image.begin())) std::abort();
  for (std::size_t i = inputSize; i < target - 8u; ++i) {
    if (image[i] != 0) std::abort();
  }
  if (Le32(&image[target - 8]) != inputSize || Le32(&image[target - 4]) != sum) std::abort();
  return 0;
}
