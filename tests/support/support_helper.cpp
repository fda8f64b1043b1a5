// A child for the launcher's own tests. Commands (argv[1]):
//   echo           copies its input to its output, then writes "bye" to stderr
//   lines          prints "one\r\n", "two\n" and "three" (no line end)
//   leak           leaks a block and exits 1 (a usage path with a leak)
//   overflow       adds past INT_MAX and exits 1
//   locks          prints the entries of /run/lock and /dev/shm
//   isolated MARK  enters the test programs' namespaces, prints its wine
//                  session, starts a detached shell loop with MARK in its
//                  command line, then exits 3 or (MARK "crash") aborts
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <dirent.h>

#include "isolation.h"
#endif

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  if (command == "echo") {
    int c;
    while ((c = std::getchar()) != EOF) {
      std::putchar(c);
      if (c == '\n') std::fflush(stdout);
    }
    std::fputs("bye\n", stderr);
    return 0;
  }
  if (command == "lines") {
    std::fputs("one\r\ntwo\nthree", stdout);
    return 0;
  }
  if (command == "leak") {
    // Eight blocks, each one's pointer overwritten by the next: the leak
    // check's scan is conservative, and a pointer still in a register or a
    // stack slot keeps its block from counting. One block alone once went
    // unreported in a CI run (exit 1, nothing on stderr).
    for (int i = 0; i < 8; ++i) {
      char* volatile block = static_cast<char*>(std::malloc(64));
      std::snprintf(block, 64, "%s", argv[0]);
      std::fputs(block + std::strlen(block), stdout);
    }
    return 1;
  }
  if (command == "overflow") {
    int value = INT_MAX - 1 + (argc > 5 ? 0 : 1);
    value += argc;
    return value == 0 ? 0 : 1;
  }
#ifndef _WIN32
  if (command == "locks") {
    for (const char* folder : {"/run/lock", "/dev/shm"}) {
      DIR* dir = ::opendir(folder);
      if (!dir) continue;
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') std::printf("%s/%s\n", folder, entry->d_name);
      }
      ::closedir(dir);
    }
    return 0;
  }
  if (command == "isolated" && argc > 2) {
    std::string error;
    if (!testing_support::EnterPrivateRunFolders(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    std::printf("%s\n", std::getenv("WINE_RUN_SESSION"));
    std::fflush(stdout);
    const std::string mark = argv[2];
    // A loop that would run for ever, in a session of its own.
    const std::string loop = "setsid sh -c 'while :; do sleep 1; done; : " + mark + "' </dev/null >/dev/null 2>&1 &";
    if (std::system(loop.c_str()) != 0) return 2;
    if (mark == "crash") std::abort();
    return 3;
  }
#endif
  return 2;
}
