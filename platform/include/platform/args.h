// Wide-character program arguments and the two kinds of console output.
//
// A program writes one `int ProgramMain(int argc, wchar_t** argv)` and puts
// PLATFORM_WIDE_MAIN(ProgramMain) in its entry file. On Windows that defines
// the wide entry point `wmain` (link with -municode); elsewhere `main`, which
// converts the arguments from the system's multibyte text to wide text.
#pragma once

#include <cstdarg>

// Format checking for printf-style functions. mingw-w64's C++ runtime prints
// with its own C99 printf, which GCC calls gnu_printf there.
#if defined(__MINGW32__) && !defined(__clang__)
#define PLATFORM_PRINTF_LIKE(format_index, first_arg) __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define PLATFORM_PRINTF_LIKE(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#endif

namespace platform {

using WideMainFunction = int (*)(int argc, wchar_t** argv);

#ifdef _WIN32
using NativeArgChar = wchar_t;
#else
using NativeArgChar = char;
#endif

// Prepares the process (PrepareProcess) and the runtime's code page, hands
// fn the arguments as wide text and returns its exit code with standard
// output flushed. On Linux arguments are bytes: one that is not text in the
// user's locale still arrives, as BytesToWide keeps it.
int RunWideMain(int argc, NativeArgChar** argv, WideMainFunction fn);

// Formatted output of wide text to standard output (printf rules; use %ls
// for wide strings). Windows: the C runtime's wide output. Linux: the text is
// converted to the locale's multibyte text and written as bytes, so it mixes
// freely with PrintNarrow on the same stream. Returns false on failure.
bool PrintWide(const wchar_t* format, ...);
bool VPrintWide(const wchar_t* format, std::va_list args);

// Formatted output of 8-bit text to standard output (printf).
bool PrintNarrow(const char* format, ...) PLATFORM_PRINTF_LIKE(1, 2);
bool VPrintNarrow(const char* format, std::va_list args);

}  // namespace platform

#ifdef _WIN32
#define PLATFORM_WIDE_MAIN(fn) \
  extern "C" int wmain(int argc, wchar_t** argv) { return ::platform::RunWideMain(argc, argv, fn); }
#else
#define PLATFORM_WIDE_MAIN(fn) \
  int main(int argc, char** argv) { return ::platform::RunWideMain(argc, argv, fn); }
#endif
