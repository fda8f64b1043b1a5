// A model of the graphics card's lighting controller: its ISP loader and
// its lighting firmware, with fault injection. Pure C++, no OS calls; the
// hosts (the in-process FakeHid, the umockdev USB host, the stand-in display
// library) move bytes to and from it.
//
// Thread-safe: a host may serve it from one thread while a test inspects or
// reconfigures it from another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

inline constexpr std::size_t kReportSize = 65;  // report ID 0 + 64-byte packet
inline constexpr std::size_t kPacketSize = 64;

// ISP request codes the loader answers.
namespace isp {
inline constexpr std::uint16_t kReadConfig = 0xA2;
inline constexpr std::uint16_t kSyncPacketNumber = 0xA4;
inline constexpr std::uint16_t kGetRomState = 0xA5;
inline constexpr std::uint16_t kGetFirmwareVersion = 0xA6;
inline constexpr std::uint16_t kGetFirmwareRelease = 0xA7;
inline constexpr std::uint16_t kGetHardwareVersion = 0xA8;
inline constexpr std::uint16_t kGetFirmwareFeature = 0xA9;
inline constexpr std::uint16_t kGetDeviceId = 0xB1;
inline constexpr std::uint16_t kGetFlashMode = 0xCA;
bool IsIspCommand(std::uint16_t code);
}  // namespace isp

// Sum modulo 65536 of the 64 packet bytes (missing bytes count as zero).
std::uint16_t PacketSum(const std::uint8_t* packet, std::size_t size);

// What the controller reports about itself.
struct ControllerSettings {
  std::uint32_t fieldWidth = 4;  // 4 over USB and serial, 2 over GPU I2C
  std::uint32_t firmwareVersion = 0x00000112;
  std::uint32_t firmwareRelease = 0x20240315;
  std::uint32_t hardwareVersion = 0x00000002;
  std::uint32_t firmwareFeature = 0x00000005;
  std::uint32_t deviceId = 0x00235100;
  std::uint32_t flashMode = 0x20;  // 0x20 APROM, 2 or 0x10 LDROM
  std::uint32_t config0 = 0xFFFFFF7F;
  std::uint32_t config1 = 0x0001F000;
  std::uint32_t ldromState = 0x0000A5A5;  // 0xFFFFFFFF: area empty
  std::uint32_t apromState = 0x00005A5A;
};

// Counts say how many of the next affected replies get the fault; kAlways
// makes it permanent. Each reply consumes one unit of every fault it gets.
inline constexpr std::uint32_t kAlways = 0xFFFFFFFF;

struct Faults {
  std::uint32_t silence = 0;            // requests that get no reply at all
  std::uint32_t delayMs = 0;            // every reply is readable this long after its request
  std::uint32_t staleChecksum = 0;      // ISP replies that echo a wrong (previous) checksum
  std::uint32_t wrongPacketNumber = 0;  // ISP replies whose number is not the request's plus 1
  std::uint32_t shortReply = 0;         // replies cut to shortReplyBytes
  std::uint32_t shortReplyBytes = 6;    // length of a cut reply (report ID included over USB)
  // Stale replies queued before the correct one of the next ISP request (a
  // loader device that still holds old answers, data included): the host
  // must skip them.
  std::uint32_t staleLeadIn = 0;
  // The device goes away after this many more received reports (0 = never).
  std::uint32_t disappearAfter = 0;
};

// One report (or packet) the device sends to the host.
struct Reply {
  std::vector<std::uint8_t> bytes;
  std::uint32_t delayMs = 0;  // readable this long after the request arrived
};

// One report (or packet) the device received.
struct Received {
  std::vector<std::uint8_t> bytes;  // exactly as received
  bool isp = false;
  std::uint16_t command = 0;       // ISP code, or the lighting command byte
  std::uint16_t packetNumber = 0;  // ISP only
  std::uint16_t checksum = 0;      // ISP only: sum of the packet
};

// A lighting report (command 0x10) as the firmware understood it.
struct LightingReport {
  std::uint8_t zone = 0;
  std::uint8_t mode = 0;
  std::uint8_t red = 0, green = 0, blue = 0;
  std::uint8_t param = 0;
  std::uint8_t allZones = 0;
  std::uint8_t loudness = 0;
};

// What one LED zone shows: the last lighting or music report that reached it.
struct ZoneLight {
  std::uint8_t mode = 0;
  std::uint8_t red = 0, green = 0, blue = 0;
  std::uint8_t param = 0;
  std::uint8_t loudness = 0;  // music mode (6) only
};
inline constexpr std::size_t kZoneCount = 8;

// Everything a person would see on the card: the zones, and the LED test
// that overrides them while it runs (mode 1 shows testColour everywhere).
struct LedView {
  ZoneLight zones[kZoneCount];
  std::uint8_t ledTestMode = 0;  // 0 none, 1 colour, 2 buttons
  std::uint32_t testColour = 0;  // 0x00RRGGBB
  std::uint8_t buttons = 0;
  std::uint64_t version = 0;  // counts changes, so a viewer redraws only when needed
};

// Raw report commands of the lighting firmware.
namespace lighting {
inline constexpr std::uint8_t kLighting = 0x10;
inline constexpr std::uint8_t kReadButtons = 0x34;
inline constexpr std::uint8_t kClearButtons = 0x35;
inline constexpr std::uint8_t kLedTest = 0x40;
}  // namespace lighting

class ControllerModel {
 public:
  explicit ControllerModel(ControllerSettings settings = {});

  // One USB output report (report ID first). Returns the input reports the
  // device sends in answer, in order: normally one of 65 bytes, none when
  // silenced or gone, several with a stale lead-in.
  std::vector<Reply> HandleReport(const std::uint8_t* report, std::size_t size);
  // One packet without report ID (serial, or the register byte and data of
  // a GPU I2C write). Replies are 64-byte packets.
  std::vector<Reply> HandlePacket(const std::uint8_t* packet, std::size_t size);

  ControllerSettings Settings() const;
  void SetSettings(const ControllerSettings& settings);
  Faults GetFaults() const;
  void SetFaults(const Faults& faults);

  bool Present() const;
  void Disappear();
  void Reappear();

  // Buttons the operator holds down; kept until a clear-buttons report.
  void PressButtons(std::uint8_t bits);
  std::uint8_t ButtonBits() const;

  // What the model received, oldest first: at least the last kHistoryKept
  // reports (and lighting reports); older ones go, so that a simulator
  // serving runs for hours does not grow. ReceivedCount counts them all.
  static constexpr std::size_t kHistoryKept = 4096;
  std::vector<Received> History() const;
  std::size_t ReceivedCount() const;
  void ClearHistory();
  std::vector<LightingReport> LightingReports() const;
  // The last LED-test report's mode byte (0 end, 1 colour, 2 buttons) and colour.
  std::uint8_t LedTestMode() const;
  std::uint32_t LedTestColour() const;  // 0x00RRGGBB
  // A snapshot of what the LEDs show. A per-zone report lights its zone; an
  // all-zones report and a music report (mode 6) light all eight.
  LedView View() const;

 private:
  std::vector<Reply> Handle(const std::uint8_t* data, std::size_t size, bool withReportId);
  std::vector<Reply> HandleIsp(std::uint16_t code, std::uint16_t number, std::uint16_t sum, bool withReportId);
  std::vector<Reply> HandleLighting(const std::uint8_t* packet, bool withReportId);
  static bool Consume(std::uint32_t& count);

  mutable std::mutex mutex_;
  ControllerSettings settings_;
  Faults faults_;
  bool present_ = true;
  std::uint8_t buttons_ = 0;
  std::array<std::uint8_t, kPacketSize> lastReply_{};  // the last ISP answer, whole
  std::uint16_t lastChecksum_ = 0;
  std::uint16_t lastNumber_ = 0;
  std::vector<Received> history_;
  std::vector<LightingReport> lighting_;
  std::size_t received_ = 0;  // since the start or the last ClearHistory
  std::uint8_t ledMode_ = 0;
  std::uint32_t ledColour_ = 0;
  ZoneLight zones_[kZoneCount];
  std::uint64_t version_ = 0;
};

}  // namespace sim
