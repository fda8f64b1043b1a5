// Small text helpers several test folders share.
#pragma once

#include <cstring>
#include <string>

#ifndef _WIN32
#include <termios.h>
#endif

namespace testing_support {

// The system's own line end (what text-mode files and the INI layer write).
#ifdef _WIN32
inline const std::string kEol = "\r\n";
#else
inline const std::string kEol = "\n";
#endif

// Text with "\n" line ends turned into the system's own.
inline std::string Native(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += kEol; else out += c;
  }
  return out;
}

// CRLF turned into LF (output of a Windows program in text mode).
inline std::string NormalizeNewlines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

#ifndef _WIN32
// Two terminal settings alike in everything a program may change.
inline bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
#endif

}  // namespace testing_support
