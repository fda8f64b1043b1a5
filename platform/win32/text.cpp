#include <windows.h>

#include <cstring>
#include <vector>

#include "code_page_text.h"
#include "platform/text.h"

namespace platform {

namespace win32 {
namespace {

// Code pages for which the system accepts no conversion flags and no default
// character (50220 to 50229 are the ISO 2022 ones, 57002 to 57011 ISCII).
bool RefusesFlags(UINT codePage) {
  return codePage == 42 || codePage == CP_UTF7 || (codePage >= 50220 && codePage <= 50229) ||
         (codePage >= 57002 && codePage <= 57011);
}

std::wstring BackToWide(UINT codePage, const std::string& bytes) {
  std::wstring out;
  return CodePageToWide(codePage, bytes.c_str(), out) ? out : std::wstring(L"\xFFFF");
}

}  // namespace

bool WideToCodePage(unsigned codePage, const wchar_t* text, std::string& out) {
  out.clear();
  if (text == nullptr) return false;
  const UINT page = codePage;
  // UTF-8 holds every character; what it cannot hold is a lone surrogate,
  // which WC_ERR_INVALID_CHARS refuses. It takes no other flag.
  const bool utf8 = page == CP_UTF8;
  const bool plain = utf8 || RefusesFlags(page);
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : plain ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL defaultUsed = FALSE;
  BOOL* used = plain ? nullptr : &defaultUsed;
  const int needed = ::WideCharToMultiByte(page, flags, text, -1, nullptr, 0, nullptr, used);
  if (needed <= 0 || defaultUsed) return false;
  std::vector<char> buffer(static_cast<std::size_t>(needed));
  if (::WideCharToMultiByte(page, flags, text, -1, buffer.data(), needed, nullptr, nullptr) != needed) return false;
  std::string converted(buffer.data());
  // Without a default-character report, a character that did not convert
  // shows only in the way back.
  if (plain && !utf8 && BackToWide(page, converted) != text) return false;
  out = std::move(converted);
  return true;
}

bool CodePageToWide(unsigned codePage, const char* text, std::wstring& out) {
  out.clear();
  if (text == nullptr) return false;
  // MB_ERR_INVALID_CHARS is one of the flags UTF-8 takes; the flag-less code
  // pages take none.
  const DWORD flags = RefusesFlags(codePage) ? 0 : MB_ERR_INVALID_CHARS;
  const int needed = ::MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
  if (needed <= 0) return false;
  std::vector<wchar_t> buffer(static_cast<std::size_t>(needed));
  if (::MultiByteToWideChar(codePage, flags, text, -1, buffer.data(), needed) != needed) return false;
  out.assign(buffer.data());
  return true;
}

}  // namespace win32

void InitSystemCodePage() {}

bool WideToMultiByte(const wchar_t* text, char* buffer, std::size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  std::string converted;
  if (!win32::WideToCodePage(::GetACP(), text, converted) || converted.size() >= size) return false;
  std::memcpy(buffer, converted.c_str(), converted.size() + 1);
  return true;
}

std::string WideToMultiByte(const std::wstring& text) {
  std::string converted;
  win32::WideToCodePage(::GetACP(), text.c_str(), converted);
  return converted;
}

// What WideToMultiByte makes is always text of the code page.
std::string DisplayText(const std::string& bytes) { return bytes; }

std::wstring MultiByteToWide(const std::string& text) {
  std::wstring converted;
  win32::CodePageToWide(::GetACP(), text.c_str(), converted);
  return converted;
}

}  // namespace platform
