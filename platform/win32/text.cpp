#include <windows.h>

#include <vector>

#include "platform/text.h"

namespace platform {

void InitSystemCodePage() {}

bool WideToMultiByte(const wchar_t* text, char* buffer, std::size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  if (text == nullptr) return false;
  BOOL defaultUsed = FALSE;
  int needed = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &defaultUsed);
  if (needed <= 0 || defaultUsed || static_cast<std::size_t>(needed) > size) return false;
  int written = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, buffer, static_cast<int>(size),
                                      nullptr, nullptr);
  if (written <= 0) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

std::string WideToMultiByte(const std::wstring& text) {
  BOOL defaultUsed = FALSE;
  int needed =
      ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &defaultUsed);
  if (needed <= 0 || defaultUsed) return std::string();
  std::vector<char> out(static_cast<std::size_t>(needed));
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out.data(), needed, nullptr, nullptr);
  return std::string(out.data());
}

// What WideToMultiByte makes is always text of the code page.
std::string DisplayText(const std::string& bytes) { return bytes; }

std::wstring MultiByteToWide(const std::string& text) {
  int needed = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::vector<wchar_t> out(static_cast<std::size_t>(needed));
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, out.data(), needed);
  return std::wstring(out.data());
}

}  // namespace platform
