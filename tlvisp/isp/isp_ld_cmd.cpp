#include "isp/isp_ld_cmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/console_text.h"
#include "platform/clock.h"

namespace {

constexpr std::uint32_t kCodeReadConfig = 0xA2;
constexpr std::uint32_t kCodeSync = 0xA4;
constexpr std::uint32_t kCodeRomState = 0xA5;
constexpr std::uint32_t kCodeFirmwareVersion = 0xA6;
constexpr std::uint32_t kCodeFirmwareRelease = 0xA7;
constexpr std::uint32_t kCodeHardwareVersion = 0xA8;
constexpr std::uint32_t kCodeFirmwareFeature = 0xA9;
constexpr std::uint32_t kCodeDeviceId = 0xB1;
constexpr std::uint32_t kCodeFlashMode = 0xCA;

constexpr std::uint32_t kPacketAreaSize = 64;
constexpr std::uint32_t kRequestDelayMs = 20;
constexpr std::uint32_t kLoaderRereadMs = 10;
constexpr std::uint32_t kRomStateSettleMs = 100;

void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t Get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::uint32_t Get32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

ISPLdCMD::ISPLdCMD() = default;

ISPLdCMD::ISPLdCMD(TVideoAdapterBuilder* builder) : I2CIO(builder) {}

ISPLdCMD::~ISPLdCMD() = default;

void ISPLdCMD::SetInterface(int transportType, std::string portName) {
  TransportType = transportType;
  PortName = std::move(portName);
  if (transportType == kTransportI2C) {
    FieldWidth = 2;
    PacketSize = 12;
  }
}

void ISPLdCMD::SetI2CTarget(int adapterIndex, std::uint8_t slaveAddress, int line) {
  AdapterIndex = adapterIndex;
  SlaveAddress = slaveAddress;
  I2CLine = line;
}

bool ISPLdCMD::Open(std::uint32_t deviceId) {
  ScopedMutex lock(OpenLock, 0);
  MatchedDevice = 0;
  if (Connected) return true;
  switch (TransportType) {
    case kTransportUsb: {
      const auto vendorId = static_cast<std::uint16_t>(deviceId >> 16);
      const auto productId = static_cast<std::uint16_t>(deviceId);
      if (HidIO.Open(false, vendorId, productId, 0, 0)) {
        MatchedDevice = kMatchedRequested;
      } else if (HidIO.Open(false, kLoaderVendorId, kLoaderProductId, 0, 0)) {
        MatchedDevice = kMatchedLoader;
      } else {
        return false;
      }
      break;
    }
    case kTransportSerial:
      if (!UartIO.Open(PortName)) return false;
      break;
    case kTransportI2C:
      if (AdapterIndex < 0 || I2CLine < 0 || SlaveAddress == 0xFF) return false;
      break;
    default:
      return false;
  }
  Connected = true;
  return true;
}

void ISPLdCMD::Close() {
  ScopedMutex lock(OpenLock, 0);
  if (!Connected) return;
  Connected = false;
  switch (TransportType) {
    case kTransportUsb:
      HidIO.Close();
      break;
    case kTransportSerial:
      UartIO.Close();
      break;
    case kTransportI2C:
      AdapterIndex = -1;
      I2CLine = -1;
      SlaveAddress = 0xFF;
      break;
    default:
      break;
  }
}

std::uint16_t ISPLdCMD::PacketChecksum(const std::uint8_t* packet, std::uint32_t size) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < size; ++i) sum += packet[i];
  return static_cast<std::uint16_t>(sum);
}

void ISPLdCMD::ApplyI2CSettings() {
  I2CIO.SelectAdapter(AdapterIndex);
  I2CIO.SetSlaveAddress(SlaveAddress);
  I2CIO.SetLine(I2CLine);
}

bool ISPLdCMD::WritePacket(std::uint32_t command, const void* payload, std::uint32_t length,
                           std::uint32_t timeoutMs) {
  const std::uint32_t w = FieldWidth;
  const std::uint32_t room = kPacketAreaSize - 2 * w;
  const std::uint32_t cut = std::min(length, room);

  std::memset(ReportBuffer, 0, sizeof(ReportBuffer));
  std::uint8_t* packet = Packet();
  Put16(packet, command);
  Put16(packet + w, PacketNumber);
  if (payload != nullptr && cut != 0) std::memcpy(packet + 2 * w, payload, cut);
  SentChecksum = PacketChecksum(packet, kPacketAreaSize);

  bool written = false;
  std::uint32_t count = 0;
  switch (TransportType) {
    case kTransportUsb:
      written = HidIO.Write(ReportBuffer, kReportSize, &count, timeoutMs);
      break;
    case kTransportSerial:
      written = UartIO.Write(packet, kPacketAreaSize, &count, timeoutMs);
      break;
    case kTransportI2C:
      ApplyI2CSettings();
      // Register byte, header and payload, never more than the packet holds.
      count = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{length} + 5, PacketSize));
      written = I2CIO.Write(packet, PacketSize, &count, timeoutMs);
      break;
    default:
      break;
  }
  if (written) {
    PacketNumber += 2;
    return true;
  }
  if (TransportType != kTransportI2C) Close();
  return false;
}

bool ISPLdCMD::ReadPacket(void* destination, std::uint32_t length, std::uint32_t timeoutMs, bool checkNumber) {
  const std::uint32_t w = FieldWidth;
  platform::Clock& clock = platform::CurrentClock();
  const std::uint64_t start = clock.NowMs();
  std::uint32_t left = timeoutMs;
  for (;;) {
    if (!Connected && TransportType < kTransportI2C) return false;

    std::uint8_t* packet = Packet();
    std::uint32_t count = 0;
    bool read = false;
    switch (TransportType) {
      case kTransportUsb:
        read = HidIO.Read(ReportBuffer, kReportSize, &count, left);
        // The report ID is not packet data: a short report must not make
        // bytes it never carried look received.
        count = count > 0 ? count - 1 : 0;
        break;
      case kTransportSerial:
        read = UartIO.Read(packet, kPacketAreaSize, &count, left) != 0;
        break;
      case kTransportI2C: {
        ApplyI2CSettings();
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{length} + 4, kPacketAreaSize));
        ReportBuffer[0] = 0;
        std::memset(packet, 0, count);
        read = I2CIO.Read(packet, PacketSize, &count, left);
        break;
      }
      default:
        break;
    }
    if (!read) return false;

    const std::uint16_t checksum = Get16(packet);
    const std::uint16_t number = Get16(packet + w);
    const bool numberOk = !checkNumber || number == static_cast<std::uint16_t>(PacketNumber - 1);
    if (count >= 2 * w && numberOk && checksum == SentChecksum) {
      const std::uint32_t available = std::min(count - 2 * w, kPacketAreaSize - 2 * w);
      const std::uint32_t n = std::min(length, available);
      if (destination != nullptr && n != 0) std::memcpy(destination, packet + 2 * w, n);
      return true;
    }
    if (MatchedDevice != kMatchedLoader) return false;
    // The loader device may still hold older answers: skip them, but within
    // the request's time limit in total, so each re-read gets what is left.
    if (clock.NowMs() - start >= timeoutMs) return false;
    clock.SleepAlertable(kLoaderRereadMs);
    const std::uint64_t spent = clock.NowMs() - start;
    if (spent >= timeoutMs) return false;
    left = static_cast<std::uint32_t>(timeoutMs - spent);
  }
}

void ISPLdCMD::InterfaceDelay() {
  if (TransportType == kTransportI2C) platform::CurrentClock().Sleep(kRequestDelayMs);
}

ISPLdCMD::Outcome ISPLdCMD::Request(std::uint32_t command, const void* payload, std::uint32_t payloadLength,
                                    void* reply, std::uint32_t replyLength, bool checkNumber, bool alwaysDelay) {
  platform::Clock& clock = platform::CurrentClock();
  auto delay = [&] {
    if (alwaysDelay)
      clock.Sleep(kRequestDelayMs);
    else
      InterfaceDelay();
  };
  delay();
  if (!WritePacket(command, payload, payloadLength, kRequestTimeoutMs)) return Outcome::WriteFailed;
  delay();
  if (!ReadPacket(reply, replyLength, kRequestTimeoutMs, checkNumber)) return Outcome::ReadFailed;
  return Outcome::Ok;
}

std::uint32_t ISPLdCMD::RequestWord(std::uint32_t command, bool alwaysDelay) {
  std::uint8_t reply[4] = {};
  if (Request(command, nullptr, 0, reply, sizeof(reply), true, alwaysDelay) != Outcome::Ok) return 0;
  return Get32(reply);
}

bool ISPLdCMD::SyncPacketNumber() {
  PacketNumber = 1;
  const std::uint8_t payload[4] = {1, 0, 0, 0};
  return Request(kCodeSync, payload, sizeof(payload), nullptr, 0, false, false) == Outcome::Ok;
}

std::uint32_t ISPLdCMD::GetFirmwareVersion() { return RequestWord(kCodeFirmwareVersion, false); }
std::uint32_t ISPLdCMD::GetFirmwareRelease() { return RequestWord(kCodeFirmwareRelease, false); }
std::uint32_t ISPLdCMD::GetHardwareVersion() { return RequestWord(kCodeHardwareVersion, false); }
std::uint32_t ISPLdCMD::GetFirmwareFeature() { return RequestWord(kCodeFirmwareFeature, false); }
std::uint32_t ISPLdCMD::GetDeviceId() { return RequestWord(kCodeDeviceId, false); }
std::uint32_t ISPLdCMD::GetFlashMode() { return RequestWord(kCodeFlashMode, true); }

bool ISPLdCMD::ReadConfig(std::uint32_t config[2]) {
  std::uint8_t reply[8] = {};
  const Outcome outcome = Request(kCodeReadConfig, nullptr, 0, reply, sizeof(reply), true, true);
  if (outcome == Outcome::WriteFailed) return false;
  if (outcome == Outcome::ReadFailed) {
    config[0] = config[1] = 0xFFFFFFFF;
    return false;
  }
  config[0] = Get32(reply);
  config[1] = Get32(reply + 4);
  return true;
}

bool ISPLdCMD::GetRomState(std::uint32_t state[2]) {
  std::uint8_t reply[8] = {};
  const Outcome outcome = Request(kCodeRomState, nullptr, 0, reply, sizeof(reply), true, true);
  if (outcome == Outcome::WriteFailed) return false;
  platform::CurrentClock().Sleep(kRomStateSettleMs);
  if (outcome == Outcome::ReadFailed) {
    state[0] = state[1] = 0xFFFFFFFF;
    return false;
  }
  state[0] = Get32(reply);
  state[1] = Get32(reply + 4);
  return true;
}

bool ISPLdCMD::SendCommand(const std::uint8_t* report) {
  if (TransportType != kTransportUsb) {
    ConsolePrintf("SendCommand Interface Fail\n");
    return false;
  }
  std::uint32_t count = 0;
  return HidIO.Write(report, kReportSize, &count, kReportTimeoutMs);
}

bool ISPLdCMD::ReadFile(std::uint8_t* destination, std::uint32_t* count) {
  if (TransportType != kTransportUsb) return false;
  std::uint8_t buffer[kReportSize] = {};
  std::uint32_t transferred = 0;
  if (!HidIO.Read(buffer, kReportSize, &transferred, kReportTimeoutMs)) {
    ConsolePrintf("ReadFile Fail\n");
    return false;
  }
  std::memcpy(destination, buffer, kPacketAreaSize);
  if (count) *count = kPacketAreaSize;
  return true;
}

bool ISPLdCMD::SendAndRead(const std::uint8_t* report, std::uint8_t* destination, std::uint32_t* count) {
  if (TransportType != kTransportUsb) return false;
  if (SendCommand(report)) InterfaceDelay();
  return ReadFile(destination, count);
}

std::unique_ptr<ISPLdCMD>& IspCommand() {
  static std::unique_ptr<ISPLdCMD> command;
  return command;
}
