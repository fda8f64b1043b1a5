#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "locale_text.h"
#include "platform/args.h"
#include "platform/process.h"
#include "platform/text.h"

namespace platform {

namespace {

// Wide text to the locale's bytes; a character without an equivalent
// becomes '?', so a message is never lost entirely.
std::string ToMultiByte(const wchar_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  char bytes[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t n = locale_text::Encode(text[i], bytes);
    if (n == 0) {
      out.push_back('?');
    } else {
      out.append(bytes, n);
    }
  }
  return out;
}

}  // namespace

int RunWideMain(int argc, char** argv, WideMainFunction fn) {
  PrepareProcess();
  InitSystemCodePage();
  // Arguments are bytes: every one reaches fn, text or not.
  std::vector<std::wstring> texts(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = BytesToWide(argv[i]);
  std::vector<wchar_t*> wideArgv;
  wideArgv.reserve(texts.size() + 1);
  for (std::wstring& text : texts) wideArgv.push_back(text.data());
  wideArgv.push_back(nullptr);
  int code = fn(argc, wideArgv.data());
  std::fflush(stdout);
  return code;
}

bool VPrintWide(const wchar_t* format, std::va_list args) {
  // glibc fixes a stream's orientation at its first use, so wide output
  // never goes to stdout itself: it is formatted here and written as bytes.
  std::vector<wchar_t> buffer(256);
  for (;;) {
    std::va_list copy;
    va_copy(copy, args);
    int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= 0) {
      std::string text = ToMultiByte(buffer.data(), static_cast<std::size_t>(n));
      return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    }
    // -1 means either "too small" or a bad format; stop growing eventually.
    if (buffer.size() >= (std::size_t{1} << 20)) return false;
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace platform
