// The channel to the kernel driver TlvDrv103 (unit Readwrite).
#pragma once

#include <cstdint>
#include <memory>

#include "hwaccess/os_version.h"
#include "tlvdrv103/protocol.h"

// The PCI configuration request record: input of the inner read request and
// output of the device-control call.
using TPciConfigRequest = TlvDrv103PciRequest;

class TReadWrite {
 public:
  static constexpr std::uint32_t kReadFailed = 0xFFFFFFFF;

  // The process's channel, made on first use (which installs and opens the
  // driver); it lives until the process ends.
  static TReadWrite& Instance();

  // A channel for a system with the given OsFlags (masked with 0xFFFF).
  explicit TReadWrite(std::uint32_t systemFlags);
  virtual ~TReadWrite();
  TReadWrite(const TReadWrite&) = delete;
  TReadWrite& operator=(const TReadWrite&) = delete;

  // 32 bits of PCI configuration space; 0xFFFFFFFF when the register cannot
  // be read. Offsets of 256 or more are refused without any request.
  std::uint32_t ReadPciConfig(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t offset);

 private:
  TReadWrite();

  std::unique_ptr<TOsVersion> os_;
  std::uint32_t systemFlags_ = 0;
  TPciConfigRequest pciRequest_{};
};
