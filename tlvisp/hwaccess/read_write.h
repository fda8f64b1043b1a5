// The channel to the kernel driver TlvDrv103 (unit Readwrite).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "hwaccess/cryptography.h"
#include "hwaccess/os_version.h"
#include "platform/services.h"
#include "tlvdrv103/protocol.h"

// The PCI configuration request record: input of the inner read request and
// output of the device-control call.
using TPciConfigRequest = TlvDrv103PciRequest;

class TRwConfig;

class TReadWrite {
 public:
  static constexpr std::uint32_t kReadFailed = 0xFFFFFFFF;
  static constexpr std::size_t kEnvelopeSize = TLVDRV103_ENVELOPE_SIZE;

  // The process's channel, made on first use (which installs and opens the
  // driver); it lives until the process ends.
  static TReadWrite& Instance();

  // A channel for a system with the given OsFlags (masked with 0xFFFF) over
  // the given driver device.
  explicit TReadWrite(std::uint32_t systemFlags, platform::DeviceHandle device = platform::kInvalidDevice);
  virtual ~TReadWrite();
  TReadWrite(const TReadWrite&) = delete;
  TReadWrite& operator=(const TReadWrite&) = delete;

  // 32 bits of PCI configuration space; 0xFFFFFFFF when the register cannot
  // be read. Offsets of 256 or more are refused without any request.
  std::uint32_t ReadPciConfig(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t offset);

  // Sends one inner request (input at most 32 bytes) to device, encrypted in
  // an envelope; true when the device-control call succeeded.
  bool SendRequest(platform::DeviceHandle device, std::uint32_t innerCode, const void* input,
                   std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                   std::uint32_t* bytesReturned);

  // Fills envelope with a request encrypted under key (32 bytes), whose
  // bytes 13 to 28 a fresh random key part replaces. False, with the
  // envelope zeroed, when randomness or encryption fails.
  static bool BuildEnvelope(TCryptography& cipher, const std::uint8_t* key, std::uint32_t innerCode,
                            const void* input, std::uint32_t inputLength, std::uint8_t (&envelope)[kEnvelopeSize]);

  platform::DeviceHandle Device() const { return device_; }

 private:
  TReadWrite();

  std::unique_ptr<TOsVersion> os_;
  std::uint32_t systemFlags_ = 0;
  platform::DeviceHandle device_ = platform::kInvalidDevice;
  TRwConfig* config_ = nullptr;  // held while the process's channel lives
  std::unique_ptr<TCryptography> cipher_;
  TPciConfigRequest pciRequest_{};
};

static_assert(sizeof(TPciConfigRequest) == 12);
static_assert(TReadWrite::kEnvelopeSize == 104);
static_assert(TLVDRV103_CIPHER_AT + TLVDRV103_CIPHER_LENGTH == TLVDRV103_CIPHER_LENGTH_AT);
static_assert(TLVDRV103_INNER_INPUT_AT + sizeof(TPciConfigRequest) <= TLVDRV103_INNER_SIZE);
