// The ISP reply path over USB with arbitrary input reports: any length, any
// bytes, from an ordinary controller or from the loader device (which skips
// replies it does not accept). After every request the result is checked
// against a reference of the acceptance rule, and every returned data byte
// must be one the transport delivered in the accepted report.
//
// Input: byte 0 picks the request (the nine ISP requests, or the packet
// layer with a caller-chosen reply length and a 4-byte payload, whose bytes
// then follow), byte 1 bit 0 picks the loader device. The rest is the
// controller's reports, each a header byte (bits 0-6: length, report ID
// included, capped at 65, 0 for a read that times out; bit 7: put the
// request's checksum and number+1 into the header bytes that fit) and the
// report's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "isp/isp_ld_cmd.h"
#include "platform/clock.h"
#include "platform/hid.h"

namespace {

constexpr std::size_t kReport = 65;
constexpr std::uint32_t kW = 4;  // header field width over USB

void Check(bool ok) {
  if (!ok) std::abort();
}

class StepClock final : public platform::Clock {
 public:
  void Sleep(std::uint32_t ms) override { now += ms; }
  void SleepAlertable(std::uint32_t ms) override { now += ms; }
  std::uint64_t NowMs() override { return now; }
  std::uint64_t now = 0;
};

struct Exchange {
  StepClock clock;
  std::deque<std::vector<std::uint8_t>> reports;  // an empty one times out
  std::vector<std::uint8_t> lastWritten;
  std::vector<std::uint8_t> lastDelivered;  // empty after a failed read
  std::vector<std::uint8_t> fixHeader;      // per queued report
};

class ScriptedHandle final : public platform::HidHandle {
 public:
  explicit ScriptedHandle(Exchange& x) : x_(x) {}
  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t) override {
    x_.lastWritten.assign(data, data + size);
    if (transferred) *transferred = size;
    return true;
  }
  bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    if (transferred) *transferred = 0;
    x_.lastDelivered.clear();
    if (x_.reports.empty() || x_.reports.front().empty()) {
      if (!x_.reports.empty()) {
        x_.reports.pop_front();
        x_.fixHeader.erase(x_.fixHeader.begin());
      }
      x_.clock.now += timeoutMs;
      return false;
    }
    std::vector<std::uint8_t> report = std::move(x_.reports.front());
    const bool fix = x_.fixHeader.front() != 0;
    x_.reports.pop_front();
    x_.fixHeader.erase(x_.fixHeader.begin());
    if (fix && x_.lastWritten.size() == kReport) {
      // What a well-behaved controller echoes: the request's sum and number+1.
      std::uint32_t sum = 0;
      for (std::size_t i = 1; i < kReport; ++i) sum += x_.lastWritten[i];
      const std::uint32_t number = (x_.lastWritten[1 + kW] | (x_.lastWritten[2 + kW] << 8)) + 1;
      const std::uint8_t header[] = {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8),
                                     static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8)};
      const std::size_t at[] = {1, 2, 1 + kW, 2 + kW};
      for (int i = 0; i < 4; ++i)
        if (at[i] < report.size()) report[at[i]] = header[i];
    }
    const std::size_t n = std::min(size, report.size());
    std::memcpy(data, report.data(), n);
    x_.lastDelivered.assign(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(n));
    if (transferred) *transferred = n;
    return true;
  }
  void CancelIo() override {}

 private:
  Exchange& x_;
};

class ScriptedHid final : public platform::Hid {
 public:
  ScriptedHid(Exchange& x, bool loader) : x_(x), loader_(loader) {}
  bool Available() override { return true; }
  bool Enumerate(std::vector<platform::HidDeviceInfo>& out) override {
    out = {{"/dev/hidraw-fuzz-isp", static_cast<std::uint16_t>(loader_ ? 0x0416 : 0x2A0B),
            static_cast<std::uint16_t>(loader_ ? 0xA316 : 0x3F10)}};
    return true;
  }
  std::unique_ptr<platform::HidHandle> Open(const std::string&, bool, bool) override {
    return std::make_unique<ScriptedHandle>(x_);
  }

 private:
  Exchange& x_;
  bool loader_;
};

// Whether the reference rule accepts the last delivered report as the answer
// to the last written request.
bool Acceptable(const Exchange& x, bool checkNumber) {
  const auto& r = x.lastDelivered;
  if (r.size() < 1 + 2 * kW) return false;  // the report ID is not packet data
  std::uint32_t sum = 0;
  for (std::size_t i = 1; i < kReport; ++i) sum += x.lastWritten[i];
  const std::uint16_t number = static_cast<std::uint16_t>((x.lastWritten[1 + kW] | (x.lastWritten[2 + kW] << 8)) + 1);
  if ((r[1] | (r[2] << 8)) != static_cast<std::uint16_t>(sum)) return false;
  return !checkNumber || (r[1 + kW] | (r[2 + kW] << 8)) == number;
}

// Data byte i of the accepted report, or -1 when it was not delivered.
int Delivered(const Exchange& x, std::size_t i) {
  const std::size_t at = 1 + 2 * kW + i;
  return at < x.lastDelivered.size() ? x.lastDelivered[at] : -1;
}

// The little-endian word at data offset `from`, missing bytes as zero.
std::uint32_t Word(const Exchange& x, std::size_t from) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int b = Delivered(x, from + i);
    if (b >= 0) v |= static_cast<std::uint32_t>(b) << (8 * i);
  }
  return v;
}

ISPLdCMD* OpenOn(platform::Hid& hid) {
  platform::ScopedHidOverride hidOverride(hid);
  auto* command = new ISPLdCMD(nullptr);  // lives for the process
  command->SetInterface(ISPLdCMD::kTransportUsb, "");
  Check(command->Open(0x2A0B3F10));
  return command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned request = data[0] % 10;
  const bool loader = (data[1] & 1) != 0;
  std::size_t at = 2;

  std::uint32_t replyLength = 0;
  std::uint8_t payload[4] = {};
  if (request == 9) {
    if (size < at + 5) return 0;
    replyLength = data[at++] % 65;
    std::memcpy(payload, data + at, 4);
    at += 4;
  }

  // One opened command layer per device kind for the whole run: opening
  // attaches the device's share area, the costly part.
  static Exchange x;
  static ScriptedHid ordinaryHid(x, false), loaderHid(x, true);
  static platform::ScopedClockOverride clockOverride(x.clock);
  static ISPLdCMD* const commands[2] = {OpenOn(ordinaryHid), OpenOn(loaderHid)};
  ISPLdCMD& command = *commands[loader ? 1 : 0];
  Check(command.Connected);
  Check(command.MatchedDevice == (loader ? ISPLdCMD::kMatchedLoader : ISPLdCMD::kMatchedRequested));
  command.PacketNumber = 18;

  x.reports.clear();
  x.fixHeader.clear();
  x.lastWritten.clear();
  x.lastDelivered.clear();
  while (at < size) {
    const std::uint8_t h = data[at++];
    const std::size_t length = std::min<std::size_t>({h & 0x7Fu, kReport, size - at});
    x.reports.emplace_back(data + at, data + at + length);
    x.fixHeader.push_back(h >> 7);
    at += length;
  }

  const std::uint64_t start = x.clock.now;
  using Getter = std::uint32_t (ISPLdCMD::*)();
  static const Getter kWords[] = {&ISPLdCMD::GetFirmwareVersion, &ISPLdCMD::GetFirmwareRelease,
                                  &ISPLdCMD::GetHardwareVersion, &ISPLdCMD::GetFirmwareFeature,
                                  &ISPLdCMD::GetDeviceId,        &ISPLdCMD::GetFlashMode};
  if (request == 0) {
    Check(command.SyncPacketNumber() == Acceptable(x, false));
  } else if (request <= 6) {
    const std::uint32_t value = (command.*kWords[request - 1])();
    Check(value == (Acceptable(x, true) ? Word(x, 0) : 0));
  } else if (request <= 8) {
    std::uint32_t words[2] = {0x5A5A5A5A, 0x5A5A5A5A};
    const bool ok = request == 7 ? command.ReadConfig(words) : command.GetRomState(words);
    Check(ok == Acceptable(x, true));
    Check(words[0] == (ok ? Word(x, 0) : 0xFFFFFFFF));
    Check(words[1] == (ok ? Word(x, 4) : 0xFFFFFFFF));
  } else {
    Check(command.WritePacket(0xA6, payload, sizeof payload, ISPLdCMD::kRequestTimeoutMs));
    std::uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    const bool ok = command.ReadPacket(out, replyLength, ISPLdCMD::kRequestTimeoutMs, true);
    Check(ok == Acceptable(x, true));
    for (std::size_t i = 0; i < sizeof out; ++i) {
      const int b = Delivered(x, i);
      // A byte is either one the transport delivered or untouched.
      Check(out[i] == (ok && i < replyLength && b >= 0 ? b : 0xEE));
    }
  }
  // The loader device's re-reads share the request's time limit (the rest is
  // the request's own delays).
  Check(x.clock.now - start <= ISPLdCMD::kRequestTimeoutMs + 140);
  // Reports left unread are dropped now, not at the next input: memory an
  // input takes and the next one frees looks like a leak to libFuzzer, which
  // then runs the leak checker over the whole heap (a fifth of the speed).
  x.reports.clear();
  x.fixHeader.clear();
  return 0;
}
