#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

bool IsCLocale(const char* name) { return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0; }

// True for names such as "en_US.UTF-8" or "de_DE.utf8@euro".
bool HasUtf8Codeset(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
  for (char& c : codeset) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return codeset == "utf-8" || codeset == "utf8";
}

// The name setlocale(LC_CTYPE, "") would take from the environment.
const char* LocaleNameFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

void InitSystemCodePage() {
  // File names on Linux are bytes, conventionally UTF-8: under the bare C
  // locale non-ASCII names would not convert at all. Every UTF-8 locale
  // converts text exactly as the built-in C.UTF-8 does, which needs no
  // locale files; loading the user's own would only cost start-up time.
  const char* wanted = LocaleNameFromEnvironment();
  if ((IsCLocale(wanted) || HasUtf8Codeset(wanted)) && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) return;
  const char* name = std::setlocale(LC_CTYPE, "");
  if (name == nullptr || IsCLocale(name)) std::setlocale(LC_CTYPE, "C.UTF-8");
}

namespace {

// Lone low surrogates: never a character, so free to carry bytes.
constexpr wchar_t kKeptByteBase = 0xDC00;
bool IsKeptByte(wchar_t c) { return c >= kKeptByteBase && c <= kKeptByteBase + 0xFF; }

// Appends text in the locale's bytes, a byte kept by BytesToWide as that
// byte; false when a character has no equivalent.
bool AppendMultiByte(const wchar_t* text, std::string& out) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  for (; *text != L'\0'; ++text) {
    if (IsKeptByte(*text)) {
      out.push_back(static_cast<char>(*text - kKeptByteBase));
      continue;
    }
    const std::size_t n = std::wcrtomb(bytes, *text, &state);
    if (n == static_cast<std::size_t>(-1)) return false;
    out.append(bytes, n);
  }
  return true;
}

}  // namespace

bool WideToMultiByte(const wchar_t* text, char* buffer, std::size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  if (text == nullptr) return false;
  std::string out;
  if (!AppendMultiByte(text, out) || out.size() + 1 > size) return false;
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return true;
}

std::string WideToMultiByte(const std::wstring& text) {
  std::string out;
  return AppendMultiByte(text.c_str(), out) ? out : std::string();
}

std::wstring BytesToWide(const char* bytes) {
  std::wstring out;
  std::mbstate_t state{};
  const std::size_t length = std::strlen(bytes);
  for (std::size_t i = 0; i < length;) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, bytes + i, length - i, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      out.push_back(static_cast<wchar_t>(kKeptByteBase + static_cast<unsigned char>(bytes[i])));
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

std::string DisplayText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::mbstate_t state{};
  for (std::size_t i = 0; i < bytes.size();) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      out.push_back('?');
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    out.append(bytes, i, n);
    i += n;
  }
  return out;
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
