// A scripted in-process platform::Hid: a list of present interfaces, data
// handles that record what was written and answer with queued reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace hidtest {

// Everything one opened handle saw; outlives the handle.
struct HandleLog {
  std::string path;
  bool read = false;
  bool write = false;
  std::vector<std::vector<std::uint8_t>> writes;
  std::vector<std::uint32_t> timeouts;
  int reads = 0;
  int cancels = 0;
  bool destroyed = false;
};

class FakeHid final : public platform::Hid {
 public:
  bool available = true;
  bool enumerateFails = false;
  std::vector<platform::HidDeviceInfo> devices;
  std::set<std::string> unopenable;  // paths whose data open fails
  // Reports answered by reads, per path; an empty queue fails the read.
  std::map<std::string, std::deque<std::vector<std::uint8_t>>> replies;
  bool failWrites = false;

  int availableCalls = 0;
  int enumerateCalls = 0;
  std::vector<std::shared_ptr<HandleLog>> opened;  // one per successful Open, in order
  int openCalls = 0;

  void Add(const std::string& path, std::uint16_t vid, std::uint16_t pid) { devices.push_back({path, vid, pid}); }
  int Calls() const { return availableCalls + enumerateCalls + openCalls; }
  // Every handle opened on path.
  std::vector<std::shared_ptr<HandleLog>> On(const std::string& path) const {
    std::vector<std::shared_ptr<HandleLog>> out;
    for (const auto& log : opened)
      if (log->path == path) out.push_back(log);
    return out;
  }

  bool Available() override {
    ++availableCalls;
    return available;
  }
  bool Enumerate(std::vector<platform::HidDeviceInfo>& out) override {
    ++enumerateCalls;
    out.clear();
    if (enumerateFails) return false;
    out = devices;
    return true;
  }
  std::unique_ptr<platform::HidHandle> Open(const std::string& path, bool read, bool write) override;
};

class FakeHandle final : public platform::HidHandle {
 public:
  FakeHandle(FakeHid& hid, std::shared_ptr<HandleLog> log) : hid_(hid), log_(std::move(log)) {}
  ~FakeHandle() override { log_->destroyed = true; }
  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    log_->timeouts.push_back(timeoutMs);
    if (hid_.failWrites || !log_->write) return false;
    log_->writes.emplace_back(data, data + size);
    if (transferred) *transferred = size;
    return true;
  }
  bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    log_->timeouts.push_back(timeoutMs);
    ++log_->reads;
    auto& queue = hid_.replies[log_->path];
    if (!log_->read || queue.empty()) return false;
    std::vector<std::uint8_t> report = queue.front();
    queue.pop_front();
    const std::size_t n = report.size() < size ? report.size() : size;
    std::copy(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(n), data);
    if (transferred) *transferred = n;
    return true;
  }
  void CancelIo() override { ++log_->cancels; }

 private:
  FakeHid& hid_;
  std::shared_ptr<HandleLog> log_;
};

inline std::unique_ptr<platform::HidHandle> FakeHid::Open(const std::string& path, bool read, bool write) {
  ++openCalls;
  if (unopenable.count(path)) return nullptr;
  auto log = std::make_shared<HandleLog>();
  log->path = path;
  log->read = read;
  log->write = write;
  opened.push_back(log);
  return std::make_unique<FakeHandle>(*this, log);
}

}  // namespace hidtest
