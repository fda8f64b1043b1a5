// Lock files of named mutexes outlive their handles by design (Linux), so
// tests that make their own names remove those files when they end.
#pragma once

#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>

#include "platform/sync.h"
#endif

namespace testing_support {

class SyncNameCleanup {
 public:
  // name as given to NamedMutex / SharedMemory (the raw name, not mangled).
  void Add(const std::string& name) { names_.push_back(name); }
  ~SyncNameCleanup() {
#ifndef _WIN32
    for (const auto& n : names_) {
      for (const char* folder : {"/run/lock/tlv-", "/tmp/tlv-"}) {
        for (const char* suffix : {".lock", ".map.lock"}) {
          ::unlink((folder + platform::MangleSyncObjectName(n) + suffix).c_str());
        }
      }
    }
#endif
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace testing_support
