// POSIX only: puts a pseudo-terminal behind standard input and output for a
// scope, so the console code sees a terminal.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "failures_to_log.h"

namespace testing_support {

class PtyStdio {
 public:
  PtyStdio() {
    std::fflush(stdout);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    savedOut_ = dup(STDOUT_FILENO);
    savedIn_ = dup(STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    failures_ = std::make_unique<FailuresToLog>(savedOut_);
  }
  ~PtyStdio() {
    Restore();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }

  // Everything the program wrote to the terminal so far.
  std::string Output() {
    std::fflush(stdout);
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // Types text on the terminal's keyboard.
  void Type(const std::string& text) {
    ssize_t n = write(master_, text.data(), text.size());
    (void)n;
  }

  void Restore() {
    if (savedOut_ < 0) return;
    failures_.reset();
    std::fflush(stdout);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedIn_, STDIN_FILENO);
    close(savedOut_);
    close(savedIn_);
    savedOut_ = savedIn_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int savedOut_ = -1;
  int savedIn_ = -1;
  std::unique_ptr<FailuresToLog> failures_;  // while standard output is the terminal
};

}  // namespace testing_support
#endif
