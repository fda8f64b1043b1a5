// The ISP command layer: frames numbered, checksummed ISP requests for the
// lighting controller, carries them over the selected transport and accepts
// only replies that echo the request's checksum and number; plus the raw
// 65-byte report exchange of the lighting commands and the LED tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "isp/cmutex2.h"
#include "transport/adl_i2c_io.h"
#include "transport/hid_io.h"
#include "transport/uart_io.h"

class TVideoAdapterBuilder;

class ISPLdCMD {
 public:
  enum : int { kTransportNone = 0, kTransportUsb = 1, kTransportSerial = 2, kTransportI2C = 3 };
  static constexpr std::uint32_t kMatchedRequested = 0x3F00;
  static constexpr std::uint32_t kMatchedLoader = 0xA316;
  static constexpr std::uint16_t kLoaderVendorId = 0x0416;
  static constexpr std::uint16_t kLoaderProductId = 0xA316;
  static constexpr std::uint32_t kRequestTimeoutMs = 5000;
  static constexpr std::uint32_t kReportTimeoutMs = 500;
  static constexpr std::uint32_t kReportSize = 65;

  // The GPU I2C transport uses the process-wide adapter builder, or builder.
  ISPLdCMD();
  explicit ISPLdCMD(TVideoAdapterBuilder* builder);
  virtual ~ISPLdCMD();
  ISPLdCMD(const ISPLdCMD&) = delete;
  ISPLdCMD& operator=(const ISPLdCMD&) = delete;

  // Transport type: 1 USB HID, 2 serial, 3 GPU I2C (12-byte packets with
  // 2-byte fields); anything else is none.
  void SetInterface(int transportType, std::string portName);
  void SetI2CTarget(int adapterIndex, std::uint8_t slaveAddress, int line);
  // deviceId: vendor ID in the high half, product ID in the low half. Over
  // USB falls back to the loader device when the requested one is absent.
  bool Open(std::uint32_t deviceId);
  void Close();

  // ISP requests. The 32-bit ones return 0 on failure.
  bool SyncPacketNumber();
  std::uint32_t GetFirmwareVersion();
  std::uint32_t GetFirmwareRelease();
  std::uint32_t GetHardwareVersion();
  std::uint32_t GetFirmwareFeature();
  std::uint32_t GetDeviceId();
  std::uint32_t GetFlashMode();
  // config[0] = Config0, config[1] = Config1. Untouched when the write fails;
  // both 0xFFFFFFFF when the read fails.
  bool ReadConfig(std::uint32_t config[2]);
  // state[0] = LDROM word, state[1] = APROM word (0xFFFFFFFF: area empty).
  // Untouched when the write fails; both 0xFFFFFFFF when the read fails.
  bool GetRomState(std::uint32_t state[2]);

  // Raw report exchange, USB only. report: 65 bytes, report ID 0 first.
  bool SendCommand(const std::uint8_t* report);
  // Reads one 65-byte report; copies its first 64 bytes (report ID first) to
  // destination and sets *count to 64.
  bool ReadFile(std::uint8_t* destination, std::uint32_t* count);
  // SendCommand then ReadFile (which runs even when the send failed).
  // Returns ReadFile's result; false without a transfer off USB.
  bool SendAndRead(const std::uint8_t* report, std::uint8_t* destination, std::uint32_t* count);

  // The packet layer.
  bool WritePacket(std::uint32_t command, const void* payload, std::uint32_t length, std::uint32_t timeoutMs);
  bool ReadPacket(void* destination, std::uint32_t length, std::uint32_t timeoutMs, bool checkNumber);
  // Sum modulo 65536 of size packet bytes.
  static std::uint16_t PacketChecksum(const std::uint8_t* packet, std::uint32_t size);

  // Fields, in their order.
  std::uint8_t ReportBuffer[kReportSize] = {};
  std::uint32_t PacketNumber = 18;
  std::uint16_t SentChecksum = 0;
  int TransportType = kTransportNone;
  std::uint32_t MatchedDevice = 0;
  std::string PortName;
  CHidIO HidIO;
  CUartIO UartIO;
  bool Connected = false;
  CMutex2 OpenLock;
  TAdlI2CIO I2CIO;
  int AdapterIndex = -1;
  std::uint8_t SlaveAddress = 0xFF;
  int I2CLine = -1;
  std::uint32_t PacketSize = 64;
  std::uint32_t FieldWidth = 4;

 private:
  enum class Outcome { Ok, WriteFailed, ReadFailed };
  Outcome Request(std::uint32_t command, const void* payload, std::uint32_t payloadLength, void* reply,
                  std::uint32_t replyLength, bool checkNumber, bool alwaysDelay);
  std::uint32_t RequestWord(std::uint32_t command, bool alwaysDelay);
  void InterfaceDelay();
  void ApplyI2CSettings();
  std::uint8_t* Packet() { return ReportBuffer + 1; }
};

// The process's single command layer; empty until the connect step makes it.
std::unique_ptr<ISPLdCMD>& IspCommand();
