// Redirects standard output (the C stream and descriptor 1) for a scope.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "failures_to_log.h"

#ifdef _WIN32
#include <io.h>
#define TLV_DUP _dup
#define TLV_DUP2 _dup2
#define TLV_CLOSE _close
#define TLV_FILENO _fileno
#else
#include <unistd.h>
#define TLV_DUP dup
#define TLV_DUP2 dup2
#define TLV_CLOSE close
#define TLV_FILENO fileno
#endif

namespace testing_support {

// Sends stdout to a temporary file; Text() returns what was written so far,
// with CRLF turned into LF (Windows text mode).
class StdoutToFile {
 public:
  StdoutToFile() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = TLV_DUP(TLV_FILENO(stdout));
    TLV_DUP2(TLV_FILENO(file_), TLV_FILENO(stdout));
    failures_ = std::make_unique<FailuresToLog>(saved_);
  }
  ~StdoutToFile() {
    Restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    int c;
    while ((c = std::fgetc(file_)) != EOF) text.push_back(static_cast<char>(c));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(text[i]);
    }
    return out;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    failures_.reset();
    std::fflush(stdout);
    TLV_DUP2(saved_, TLV_FILENO(stdout));
    TLV_CLOSE(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::unique_ptr<FailuresToLog> failures_;  // while standard output is the file
};

}  // namespace testing_support
