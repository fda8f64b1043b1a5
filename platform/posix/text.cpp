#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/text.h"

namespace platform {

void InitSystemCodePage() {
  // File names on Linux are bytes, conventionally UTF-8: under the bare C
  // locale non-ASCII names would not convert at all.
  const char* name = std::setlocale(LC_CTYPE, "");
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

bool WideToMultiByte(const wchar_t* text, char* buffer, std::size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  if (text == nullptr) return false;
  std::mbstate_t state{};
  const wchar_t* src = text;
  std::size_t needed = std::wcsrtombs(nullptr, &src, 0, &state);
  if (needed == static_cast<std::size_t>(-1) || needed + 1 > size) return false;
  state = std::mbstate_t{};
  src = text;
  std::wcsrtombs(buffer, &src, size, &state);
  buffer[needed] = '\0';
  return true;
}

std::string WideToMultiByte(const std::wstring& text) {
  std::mbstate_t state{};
  const wchar_t* src = text.c_str();
  std::size_t needed = std::wcsrtombs(nullptr, &src, 0, &state);
  if (needed == static_cast<std::size_t>(-1)) return std::string();
  std::vector<char> out(needed + 1);
  WideToMultiByte(text.c_str(), out.data(), out.size());
  return std::string(out.data(), needed);
}

std::wstring MultiByteToWide(const std::string& text) {
  std::mbstate_t state{};
  const char* src = text.c_str();
  std::size_t needed = std::mbsrtowcs(nullptr, &src, 0, &state);
  if (needed == static_cast<std::size_t>(-1)) return std::wstring();
  std::wstring out(needed, L'\0');
  state = std::mbstate_t{};
  src = text.c_str();
  std::mbsrtowcs(out.data(), &src, needed, &state);
  return out;
}

}  // namespace platform
