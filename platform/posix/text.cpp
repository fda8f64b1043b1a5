#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "locale_text.h"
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

bool g_Utf8 = false;  // set up by InitSystemCodePage; until then the C library decides

}  // namespace

void InitSystemCodePage() {
  // File names on Linux are bytes, conventionally UTF-8: under the bare C
  // locale non-ASCII names would not convert at all, so it counts as UTF-8
  // too. UTF-8 is converted here; only other code sets need the user's
  // locale loaded, which costs start-up time.
  const char* wanted = LocaleNameFromEnvironment();
  if (IsCLocale(wanted) || HasUtf8Codeset(wanted)) {
    g_Utf8 = true;
    return;
  }
  const char* name = std::setlocale(LC_CTYPE, "");
  g_Utf8 = name == nullptr || IsCLocale(name);
}

namespace locale_text {

std::size_t Encode(wchar_t c, char* out) {
  if (!g_Utf8) {
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(out, c, &state);
    return n == static_cast<std::size_t>(-1) ? 0 : n;
  }
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u >= 0xD800 && u <= 0xDFFF) return 0;  // surrogates are no characters
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  if (u <= 0x10FFFF) {
    out[0] = static_cast<char>(0xF0 | (u >> 18));
    out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (u & 0x3F));
    return 4;
  }
  return 0;
}

std::size_t Decode(const char* s, std::size_t n, wchar_t* c) {
  if (n == 0) return 0;
  if (!g_Utf8) {
    std::mbstate_t state{};
    const std::size_t got = std::mbrtowc(c, s, n, &state);
    if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2)) return 0;
    return got == 0 ? 1 : got;  // the NUL character takes one byte
  }
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  std::size_t length;
  std::uint32_t u;
  std::uint32_t least;
  if (b[0] < 0x80) {
    *c = static_cast<wchar_t>(b[0]);
    return 1;
  } else if (b[0] >= 0xC2 && b[0] <= 0xDF) {
    length = 2, u = b[0] & 0x1Fu, least = 0x80;
  } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
    length = 3, u = b[0] & 0x0Fu, least = 0x800;
  } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
    length = 4, u = b[0] & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b[i] & 0xC0) != 0x80) return 0;
    u = (u << 6) | (b[i] & 0x3Fu);
  }
  if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  *c = static_cast<wchar_t>(u);
  return length;
}

}  // namespace locale_text

namespace {

// Lone low surrogates: never a character, so free to carry bytes.
constexpr wchar_t kKeptByteBase = 0xDC00;
bool IsKeptByte(wchar_t c) { return c >= kKeptByteBase && c <= kKeptByteBase + 0xFF; }

// Appends text in the locale's bytes, a byte kept by BytesToWide as that
// byte; false when a character has no equivalent.
bool AppendMultiByte(const wchar_t* text, std::string& out) {
  char bytes[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
  for (; *text != L'\0'; ++text) {
    if (IsKeptByte(*text)) {
      out.push_back(static_cast<char>(*text - kKeptByteBase));
      continue;
    }
    const std::size_t n = locale_text::Encode(*text, bytes);
    if (n == 0) return false;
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
  const std::size_t length = std::strlen(bytes);
  for (std::size_t i = 0; i < length;) {
    wchar_t c = 0;
    const std::size_t n = locale_text::Decode(bytes + i, length - i, &c);
    if (n == 0) {
      out.push_back(static_cast<wchar_t>(kKeptByteBase + static_cast<unsigned char>(bytes[i])));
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
  for (std::size_t i = 0; i < bytes.size();) {
    wchar_t c = 0;
    const std::size_t n = locale_text::Decode(bytes.data() + i, bytes.size() - i, &c);
    if (n == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.append(bytes, i, n);
    i += n;
  }
  return out;
}

std::wstring MultiByteToWide(const std::string& text) {
  std::wstring out;
  const std::size_t length = std::strlen(text.c_str());
  for (std::size_t i = 0; i < length;) {
    wchar_t c = 0;
    const std::size_t n = locale_text::Decode(text.c_str() + i, length - i, &c);
    if (n == 0) return std::wstring();
    out.push_back(c);
    i += n;
  }
  return out;
}

}  // namespace platform
