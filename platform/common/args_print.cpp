// The variadic forms of the wide and narrow output, shared by both backends.
#include <cstdarg>
#include <cstdio>

#include "platform/args.h"

namespace platform {

bool PrintWide(const wchar_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  bool ok = VPrintWide(format, args);
  va_end(args);
  return ok;
}

bool VPrintNarrow(const char* format, std::va_list args) { return std::vprintf(format, args) >= 0; }

bool PrintNarrow(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  bool ok = VPrintNarrow(format, args);
  va_end(args);
  return ok;
}

}  // namespace platform
