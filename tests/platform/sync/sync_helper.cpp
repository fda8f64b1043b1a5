// A second process for the sync tests. Commands (argv[1]):
//   hold NAME        create, wait without limit, report; then obey stdin:
//                    "release" releases; end of input exits (still owning)
//   try NAME MS      create, wait at most MS, report, release when owned
//   shm NAME VALUE   open 4 bytes, report the value, store VALUE, flush,
//                    then wait for end of input
//   shm NAME VALUE term   the same, ending cleanly on a termination signal
//                    as TlvISP does
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/process.h"
#include "platform/sync.h"

namespace {

const char* Name(platform::WaitResult r) {
  switch (r) {
    case platform::WaitResult::Acquired: return "Acquired";
    case platform::WaitResult::Abandoned: return "Abandoned";
    case platform::WaitResult::TimedOut: return "TimedOut";
    case platform::WaitResult::Failed: return "Failed";
  }
  return "?";
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::string name = argv[2];
  if (command == "hold" || command == "try") {
    bool existed = false;
    auto mutex = platform::NamedMutex::Create(name, &existed);
    if (!mutex) {
      Say("create failed");
      return 1;
    }
    Say(std::string("existed=") + (existed ? "1" : "0"));
    const std::uint32_t ms = command == "try" && argc > 3 ? static_cast<std::uint32_t>(std::atol(argv[3]))
                                                         : platform::kWaitInfinite;
    const auto start = std::chrono::steady_clock::now();
    const platform::WaitResult r = mutex->Wait(ms);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    Say(std::string("wait=") + Name(r) + " ms=" + std::to_string(elapsed));
    const bool owned = r == platform::WaitResult::Acquired || r == platform::WaitResult::Abandoned;
    if (command == "try") {
      if (owned) mutex->Release();
      return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "release") Say(std::string("released=") + (mutex->Release() ? "1" : "0"));
    }
    std::fflush(stdout);
    std::_Exit(0);  // leave without releasing: the mutex is abandoned
  }
  if (command == "shm" && argc > 3) {
    if (argc > 4 && std::string(argv[4]) == "term") platform::EndCleanlyOnTermination();
    bool existed = false;
    auto shm = platform::SharedMemory::CreateOrOpen(name, 4, &existed);
    if (!shm) {
      Say("create failed");
      return 1;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, shm->View(), 4);
    Say(std::string("existed=") + (existed ? "1" : "0") + " value=" + std::to_string(value));
    value = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
    std::memcpy(shm->View(), &value, 4);
    Say(std::string("flushed=") + (shm->Flush() ? "1" : "0"));
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  return 2;
}
