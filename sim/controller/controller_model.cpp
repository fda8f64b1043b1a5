#include "controller_model.h"

#include <algorithm>
#include <array>

namespace sim {

namespace isp {
bool IsIspCommand(std::uint16_t code) {
  switch (code) {
    case kReadConfig:
    case kSyncPacketNumber:
    case kGetRomState:
    case kGetFirmwareVersion:
    case kGetFirmwareRelease:
    case kGetHardwareVersion:
    case kGetFirmwareFeature:
    case kGetDeviceId:
    case kGetFlashMode:
      return true;
    default:
      return false;
  }
}
}  // namespace isp

std::uint16_t PacketSum(const std::uint8_t* packet, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < std::min(size, kPacketSize); ++i) sum += packet[i];
  return static_cast<std::uint16_t>(sum);
}

namespace {

using Packet = std::array<std::uint8_t, kPacketSize>;

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t Get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

Reply MakeReply(const Packet& packet, bool withReportId, std::uint32_t delayMs) {
  Reply reply;
  reply.delayMs = delayMs;
  const std::size_t offset = withReportId ? 1 : 0;
  reply.bytes.assign(packet.size() + offset, 0);
  std::copy(packet.begin(), packet.end(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return reply;
}

// Drops the older half of a full record, so the record stays bounded and
// each report costs amortised constant time.
template <typename T>
void KeepRecent(std::vector<T>& record) {
  const std::size_t kept = ControllerModel::kHistoryKept;
  if (record.size() >= 2 * kept) record.erase(record.begin(), record.end() - static_cast<std::ptrdiff_t>(kept));
}

}  // namespace

ControllerModel::ControllerModel(ControllerSettings settings) : settings_(settings) {}

bool ControllerModel::Consume(std::uint32_t& count) {
  if (count == 0) return false;
  if (count != kAlways) --count;
  return true;
}

std::vector<Reply> ControllerModel::HandleReport(const std::uint8_t* report, std::size_t size) {
  return Handle(report, size, true);
}

std::vector<Reply> ControllerModel::HandlePacket(const std::uint8_t* packet, std::size_t size) {
  return Handle(packet, size, false);
}

std::vector<Reply> ControllerModel::Handle(const std::uint8_t* data, std::size_t size, bool withReportId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!present_ || data == nullptr) return {};

  Packet packet{};
  const std::uint8_t* body = data;
  std::size_t bodySize = size;
  if (withReportId && size > 0) {
    ++body;
    --bodySize;
  }
  std::copy_n(body, std::min(bodySize, kPacketSize), packet.begin());

  const std::uint32_t w = settings_.fieldWidth == 2 ? 2 : 4;
  const std::uint16_t code = Get16(&packet[0]);
  const bool isIsp = isp::IsIspCommand(code) && (w == 2 || Get16(&packet[2]) == 0);

  Received received;
  received.bytes.assign(data, data + size);
  received.isp = isIsp;
  received.command = isIsp ? code : packet[0];
  if (isIsp) {
    received.packetNumber = Get16(&packet[w]);
    received.checksum = PacketSum(packet.data(), packet.size());
  }
  KeepRecent(history_);
  history_.push_back(received);
  ++received_;

  std::vector<Reply> replies;
  if (!Consume(faults_.silence)) {
    replies = isIsp ? HandleIsp(code, received.packetNumber, received.checksum, withReportId)
                    : HandleLighting(packet.data(), withReportId);
  }
  if (faults_.disappearAfter > 0 && --faults_.disappearAfter == 0) present_ = false;
  return replies;
}

std::vector<Reply> ControllerModel::HandleIsp(std::uint16_t code, std::uint16_t number, std::uint16_t sum,
                                              bool withReportId) {
  const std::uint32_t w = settings_.fieldWidth == 2 ? 2 : 4;
  std::vector<Reply> replies;

  // A stale answer is the one the previous request got; it must never look
  // like the right one.
  std::uint16_t staleSum = lastChecksum_ != sum ? lastChecksum_ : static_cast<std::uint16_t>(sum ^ 0xFFFF);
  std::uint16_t staleNumber = static_cast<std::uint16_t>(lastNumber_ + 1);
  if (staleNumber == static_cast<std::uint16_t>(number + 1)) staleNumber = static_cast<std::uint16_t>(number + 3);
  for (; faults_.staleLeadIn > 0; --faults_.staleLeadIn) {
    // It carries the previous answer's data too, as a real leftover does.
    Packet stale = lastReply_;
    Put16(&stale[0], staleSum);
    Put16(&stale[w], staleNumber);
    replies.push_back(MakeReply(stale, withReportId, faults_.delayMs));
  }

  Packet reply{};
  Put16(&reply[0], Consume(faults_.staleChecksum) ? staleSum : sum);
  const std::uint16_t replyNumber = static_cast<std::uint16_t>(number + 1);
  Put16(&reply[w], Consume(faults_.wrongPacketNumber) ? static_cast<std::uint16_t>(replyNumber + 2) : replyNumber);
  std::uint8_t* data = &reply[2 * w];
  switch (code) {
    case isp::kGetFirmwareVersion: Put32(data, settings_.firmwareVersion); break;
    case isp::kGetFirmwareRelease: Put32(data, settings_.firmwareRelease); break;
    case isp::kGetHardwareVersion: Put32(data, settings_.hardwareVersion); break;
    case isp::kGetFirmwareFeature: Put32(data, settings_.firmwareFeature); break;
    case isp::kGetDeviceId: Put32(data, settings_.deviceId); break;
    case isp::kGetFlashMode: Put32(data, settings_.flashMode); break;
    case isp::kReadConfig:
      Put32(data, settings_.config0);
      Put32(data + 4, settings_.config1);
      break;
    case isp::kGetRomState:
      Put32(data, settings_.ldromState);
      Put32(data + 4, settings_.apromState);
      break;
    default:
      break;
  }
  Reply out = MakeReply(reply, withReportId, faults_.delayMs);
  if (Consume(faults_.shortReply)) out.bytes.resize(std::min<std::size_t>(out.bytes.size(), faults_.shortReplyBytes));
  replies.push_back(std::move(out));

  lastReply_ = reply;
  lastChecksum_ = sum;
  lastNumber_ = number;
  return replies;
}

std::vector<Reply> ControllerModel::HandleLighting(const std::uint8_t* packet, bool withReportId) {
  // Packet byte i is report byte i + 1.
  const std::uint8_t command = packet[0];
  if (command == lighting::kLighting) {
    LightingReport report;
    report.zone = packet[2];
    report.mode = packet[3];
    report.red = packet[4];
    report.green = packet[5];
    report.blue = packet[6];
    report.param = packet[7];
    report.allZones = packet[9];
    report.loudness = packet[10];
    KeepRecent(lighting_);
    lighting_.push_back(report);
    const ZoneLight light{report.mode, report.red, report.green, report.blue, report.param, report.loudness};
    if (report.allZones != 0 || report.mode == 6) {
      for (ZoneLight& zone : zones_) zone = light;
    } else if (report.zone < kZoneCount) {
      zones_[report.zone] = light;
    }
    ++version_;
  } else if (command == lighting::kLedTest) {
    ledMode_ = packet[3];
    if (ledMode_ == 1) ledColour_ = static_cast<std::uint32_t>((packet[4] << 16) | (packet[5] << 8) | packet[6]);
    ++version_;
  }

  Packet reply{};
  reply[0] = command;
  if (command == lighting::kReadButtons) reply[7] = buttons_;  // report byte 8
  if (command == lighting::kClearButtons && buttons_ != 0) {
    buttons_ = 0;
    ++version_;
  }
  Reply out = MakeReply(reply, withReportId, faults_.delayMs);
  if (Consume(faults_.shortReply)) out.bytes.resize(std::min<std::size_t>(out.bytes.size(), faults_.shortReplyBytes));
  return {out};
}

ControllerSettings ControllerModel::Settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

void ControllerModel::SetSettings(const ControllerSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
}

Faults ControllerModel::GetFaults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

void ControllerModel::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
}

bool ControllerModel::Present() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return present_;
}

void ControllerModel::Disappear() {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = false;
}

void ControllerModel::Reappear() {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = true;
}

void ControllerModel::PressButtons(std::uint8_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  buttons_ |= bits;
  ++version_;
}

std::uint8_t ControllerModel::ButtonBits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buttons_;
}

std::vector<Received> ControllerModel::History() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return history_;
}

std::size_t ControllerModel::ReceivedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void ControllerModel::ClearHistory() {
  std::lock_guard<std::mutex> lock(mutex_);
  history_.clear();
  lighting_.clear();
  received_ = 0;
}

std::vector<LightingReport> ControllerModel::LightingReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lighting_;
}

std::uint8_t ControllerModel::LedTestMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ledMode_;
}

std::uint32_t ControllerModel::LedTestColour() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ledColour_;
}

LedView ControllerModel::View() const {
  std::lock_guard<std::mutex> lock(mutex_);
  LedView view;
  std::copy(std::begin(zones_), std::end(zones_), std::begin(view.zones));
  view.ledTestMode = ledMode_;
  view.testColour = ledColour_;
  view.buttons = buttons_;
  view.version = version_;
  return view;
}

}  // namespace sim
