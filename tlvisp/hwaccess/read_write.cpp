#include "hwaccess/read_write.h"

#include "platform/pci.h"

namespace {
std::unique_ptr<TReadWrite> g_readWrite;
}

TReadWrite& TReadWrite::Instance() {
  if (!g_readWrite) g_readWrite.reset(new TReadWrite());
  return *g_readWrite;
}

TReadWrite::TReadWrite() : os_(std::make_unique<TOsVersion>()) { systemFlags_ = os_->OsFlags(0xFFFF); }

TReadWrite::TReadWrite(std::uint32_t systemFlags) : systemFlags_(systemFlags & 0xFFFF) {}

TReadWrite::~TReadWrite() = default;

std::uint32_t TReadWrite::ReadPciConfig(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                        std::uint16_t offset) {
  if (offset >= TLVDRV103_PCI_OFFSET_LIMIT) return kReadFailed;
  if (systemFlags_ <= kOsWin9x) return platform::ReadPciConfigDirect(bus, device, function, offset);
  // The driver channel follows.
  return kReadFailed;
}
