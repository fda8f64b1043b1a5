#include <clocale>
#include <cstdio>
#include <cwchar>

#include "platform/args.h"
#include "platform/process.h"
#include "platform/text.h"

namespace platform {

int RunWideMain(int argc, wchar_t** argv, WideMainFunction fn) {
  PrepareProcess();
  InitSystemCodePage();
  // The runtime's wide output converts through the C locale; the user's
  // locale makes it use the ANSI code page, like the program's 8-bit text.
  std::setlocale(LC_CTYPE, "");
  int code = fn(argc, argv);
  std::fflush(stdout);
  return code;
}

bool VPrintWide(const wchar_t* format, std::va_list args) { return std::vwprintf(format, args) >= 0; }

}  // namespace platform
