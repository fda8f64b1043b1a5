// The device-control requests TlvDrv103 gets in the driver tests and the
// status each must end with: one table for the x64 image under wine64 and
// for the x86 image in the 32-bit prefix. Needs no test framework.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hwaccess/cryptography.h"
#include "hwaccess/read_write.h"

namespace driver_table {

inline constexpr std::uint32_t kInvalidParameter = 0xC000000D;
inline constexpr std::uint32_t kAccessDenied = 0xC0000022;
inline constexpr std::uint32_t kInvalidDeviceRequest = 0xC0000010;
// What a well-formed read ends with under wine, whose PCI bus read is a stub.
inline constexpr std::uint32_t kNoSuchDevice = 0xC000000E;

struct Request {
  std::string name;
  std::vector<std::uint8_t> in;  // sent from its start; no buffer at all when inSize is 0
  std::uint32_t inSize;
  std::uint32_t outSize;
  std::uint32_t code;
  std::uint32_t status;  // the NTSTATUS the driver ends it with
  const void* Input() const { return inSize ? in.data() : nullptr; }
};

inline const std::uint8_t* Key() { return reinterpret_cast<const std::uint8_t*>(kTlvDrv103Key); }

// An envelope, or an empty vector when it cannot be built.
inline std::vector<std::uint8_t> Envelope(TCryptography& cipher, const std::uint8_t* key, std::uint32_t innerCode,
                                          const TPciConfigRequest& in) {
  std::uint8_t envelope[TReadWrite::kEnvelopeSize];
  if (!TReadWrite::BuildEnvelope(cipher, key, innerCode, &in, sizeof in, envelope)) return {};
  return std::vector<std::uint8_t>(envelope, envelope + sizeof envelope);
}

// Every request but the first is refused; the first reaches the bus read.
inline std::vector<Request> Requests(TCryptography& cipher) {
  TPciConfigRequest read{};
  read.bus = 0;
  read.offset = 0;
  const std::vector<std::uint8_t> valid = Envelope(cipher, Key(), TLVDRV103_INNER_READ_PCI, read);
  std::vector<Request> table;
  table.push_back({"valid envelope", valid, 104, 12, TLVDRV103_IOCTL_ENVELOPE, kNoSuchDevice});
  // Replaying it gives the same answer: nothing is kept between requests.
  table.push_back({"the same envelope again", valid, 104, 12, TLVDRV103_IOCTL_ENVELOPE, kNoSuchDevice});

  // Wrong sizes and other codes.
  for (auto [in, out] : {std::pair{103u, 12u}, {105u, 12u}, {104u, 11u}, {104u, 13u}, {0u, 12u}, {104u, 0u}}) {
    std::vector<std::uint8_t> buffer = valid;
    buffer.resize(in + 1);
    table.push_back({std::to_string(in) + " in, " + std::to_string(out) + " out", buffer, in, out,
                     TLVDRV103_IOCTL_ENVELOPE, kInvalidParameter});
  }
  table.push_back({"another device-control code", valid, 104, 12, 0x22E840, kInvalidDeviceRequest});

  // Envelopes that do not decrypt to a PCI read.
  std::uint8_t otherKey[32];
  std::memcpy(otherKey, Key(), 32);
  otherKey[3] ^= 1;  // outside the part each request replaces
  table.push_back({"wrong key", Envelope(cipher, otherKey, TLVDRV103_INNER_READ_PCI, read), 104, 12,
                   TLVDRV103_IOCTL_ENVELOPE, kAccessDenied});
  // CBC: a flipped bit in one ciphertext block flips the same bit of the
  // next plaintext block; here the first byte of the padding.
  std::vector<std::uint8_t> damaged = valid;
  damaged[TLVDRV103_CIPHER_AT + 16 + 8] ^= 0x80;
  table.push_back({"damaged padding", damaged, 104, 12, TLVDRV103_IOCTL_ENVELOPE, kAccessDenied});
  // And in the first block it garbles the inner request code.
  damaged = valid;
  damaged[TLVDRV103_CIPHER_AT] ^= 0x80;
  table.push_back({"damaged inner code", damaged, 104, 12, TLVDRV103_IOCTL_ENVELOPE, kInvalidDeviceRequest});
  std::vector<std::uint8_t> garbage(104);
  if (cipher.Random(garbage.data(), garbage.size()) != 0) garbage.clear();
  table.push_back({"random bytes", garbage, 104, 12, TLVDRV103_IOCTL_ENVELOPE, kInvalidParameter});  // lengths wrong
  if (!garbage.empty()) {
    garbage[2] = 16; garbage[3] = garbage[4] = garbage[5] = 0;
    garbage[98] = 48; garbage[99] = garbage[100] = garbage[101] = 0;
  }
  table.push_back({"random bytes, lengths right", garbage, 104, 12, TLVDRV103_IOCTL_ENVELOPE, kAccessDenied});

  // Well encrypted, but not a request the driver serves.
  TPciConfigRequest past = read;
  past.offset = 0x100;
  table.push_back({"offset 0x100", Envelope(cipher, Key(), TLVDRV103_INNER_READ_PCI, past), 104, 12,
                   TLVDRV103_IOCTL_ENVELOPE, kInvalidParameter});
  table.push_back({"another inner code", Envelope(cipher, Key(), 0x22E844, read), 104, 12, TLVDRV103_IOCTL_ENVELOPE,
                   kInvalidDeviceRequest});
  return table;
}

// True when every request could be made (an envelope that could not be
// built, or no random bytes, leaves a request empty).
inline bool Complete(const std::vector<Request>& table) {
  for (const Request& r : table)
    if (r.inSize && r.in.size() < r.inSize) return false;
  return true;
}

}  // namespace driver_table
