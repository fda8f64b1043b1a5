#include <windows.h>

#include "platform/pci.h"

namespace platform {
namespace {

void OutDword(std::uint16_t port, std::uint32_t value) { __asm__ volatile("outl %0, %1" : : "a"(value), "Nd"(port)); }

std::uint32_t InDword(std::uint16_t port) {
  std::uint32_t value;
  __asm__ volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

// The high bit of GetVersion marks the Windows 95 family; anywhere else a
// port instruction from user mode faults.
bool PortsAllowed() { return (::GetVersion() & 0x80000000u) != 0; }

}  // namespace

std::uint32_t ReadPciConfigDirect(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                  std::uint16_t offset) {
  if (!PortsAllowed() || device > 31 || function > 7) return 0xFFFFFFFF;
  const std::uint32_t address = 0x80000000u | ((offset >> 8) & 0xFu) << 24 | std::uint32_t{bus} << 16 |
                                std::uint32_t{device} << 11 | std::uint32_t{function} << 8 | (offset & 0xFCu);
  OutDword(0xCF8, address);
  return InDword(static_cast<std::uint16_t>(0xCFC + (offset & 3)));
}

}  // namespace platform
