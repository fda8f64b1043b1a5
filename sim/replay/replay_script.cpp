#include "replay/replay_script.h"

#include <cstdio>
#include <map>

#include "testbed/hex_bytes.h"

namespace sim::replay {

std::string ShortHex(const std::vector<std::uint8_t>& bytes, std::size_t limit) {
  const std::string all = testbed::HexBytes(bytes.data(), bytes.size());
  if (all.size() <= limit * 2) return all;
  return all.substr(0, limit) + "..." + all.substr(all.size() - limit / 2);
}

bool ReplayScript::Build(const Recording& recording, bool loose, std::string& error) {
  loose_ = loose;
  devices_.clear();
  exchanges_.clear();
  std::map<std::string, std::size_t> byPath;
  std::map<int, std::size_t> handleDevice;
  std::map<int, std::size_t> lastExchange;  // handle -> its last write
  for (const Event& e : recording.events) {
    switch (e.kind) {
      case EventKind::HidEnumerate:
        if (!e.result) break;
        for (const HidDevice& d : e.devices) {
          if (byPath.count(d.path)) continue;
          byPath[d.path] = devices_.size();
          devices_.push_back(d);
        }
        break;
      case EventKind::HidOpen: {
        if (!e.result) break;
        auto it = byPath.find(e.path);
        if (it == byPath.end()) {
          error = "exchange " + std::to_string(e.number) + ": opens a device no enumeration listed";
          return false;
        }
        handleDevice[e.handle] = it->second;
        break;
      }
      case EventKind::HidWrite: {
        auto it = handleDevice.find(e.handle);
        if (it == handleDevice.end()) {
          error = "exchange " + std::to_string(e.number) + ": writes to a handle never opened";
          return false;
        }
        // A failed write never reached the device: nothing to expect there.
        if (!e.result) break;
        Exchange x;
        x.number = e.number;
        x.timeUs = e.timeUs;
        x.device = it->second;
        x.handle = e.handle;
        x.request = e.data;
        lastExchange[e.handle] = exchanges_.size();
        exchanges_.push_back(std::move(x));
        break;
      }
      case EventKind::HidRead: {
        if (!handleDevice.count(e.handle)) {
          error = "exchange " + std::to_string(e.number) + ": reads from a handle never opened";
          return false;
        }
        if (!e.result || e.data.empty()) break;
        auto it = lastExchange.find(e.handle);
        if (it == lastExchange.end()) break;  // nothing asked yet: a stale report, not replayed
        Exchange& x = exchanges_[it->second];
        // Due when the program had it last time, counted from its request.
        Reply reply;
        reply.bytes = e.data;
        reply.delayMs = static_cast<std::uint32_t>(e.timeUs > x.timeUs ? (e.timeUs - x.timeUs) / 1000 : 0);
        x.replies.push_back(std::move(reply));
        break;
      }
      default:
        break;
    }
  }
  used_.assign(exchanges_.size(), false);
  next_ = 0;
  failed_ = false;
  failure_.clear();
  return true;
}

std::string ReplayScript::DeviceName(std::size_t device) const {
  if (device >= devices_.size()) return "?";
  char id[16];
  std::snprintf(id, sizeof id, "%04x:%04x", devices_[device].vendorId, devices_[device].productId);
  return id;
}

void ReplayScript::Fail(const std::string& message) {
  if (failed_.load()) return;
  failure_ = message;
  failed_ = true;
}

std::vector<Reply> ReplayScript::Take(std::size_t device, const std::uint8_t* report, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_.load()) return {};
  const std::vector<std::uint8_t> came(report, report + size);
  if (!loose_) {
    if (next_ >= exchanges_.size()) {
      Fail("after the last exchange of the recording the run sent " + ShortHex(came) + " to " + DeviceName(device));
      return {};
    }
    const Exchange& x = exchanges_[next_];
    if (x.device != device || x.request != came) {
      Fail("exchange " + std::to_string(x.number) + " (hid.write to " + DeviceName(x.device) +
           "): the recording expected " + ShortHex(x.request) + ", the run sent " + ShortHex(came) +
           (x.device != device ? " to " + DeviceName(device) : std::string()));
      return {};
    }
    used_[next_] = true;
    return exchanges_[next_++].replies;
  }
  for (std::size_t i = 0; i < exchanges_.size(); ++i) {
    if (used_[i] || exchanges_[i].device != device || exchanges_[i].request != came) continue;
    used_[i] = true;
    return exchanges_[i].replies;
  }
  Fail("no exchange of the recording left for " + DeviceName(device) + " matches what the run sent: " +
       ShortHex(came));
  return {};
}

std::string ReplayScript::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

std::string ReplayScript::Unfinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loose_ || next_ >= exchanges_.size()) return std::string();
  const Exchange& x = exchanges_[next_];
  return "exchange " + std::to_string(x.number) + " (hid.write to " + DeviceName(x.device) +
         "): the recording expected " + ShortHex(x.request) + ", the run ended without it";
}

}  // namespace sim::replay
