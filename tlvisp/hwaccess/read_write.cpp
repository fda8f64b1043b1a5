#include "hwaccess/read_write.h"

#include <cstring>
#include <vector>

#include "hwaccess/load_driver.h"
#include "hwaccess/rw_config.h"
#include "platform/pci.h"
#include "platform/recording.h"

namespace {

// Lives until the process ends and is not destroyed then either: its
// destructor would release objects of other units, whose own exit-time
// destruction comes in no fixed order.
TReadWrite* g_readWrite = nullptr;

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TReadWrite& TReadWrite::Instance() {
  if (g_readWrite == nullptr) g_readWrite = new TReadWrite();
  return *g_readWrite;
}

TReadWrite::TReadWrite()
    : os_(std::make_unique<TOsVersion>()),
      device_(TLoadDriver::Instance(false, false, false).Handle()),
      config_(&GetRwConfig()),
      cipher_(std::make_unique<TCryptography>()) {
  systemFlags_ = os_->OsFlags(0xFFFF);
}

TReadWrite::TReadWrite(std::uint32_t systemFlags, platform::DeviceHandle device)
    : systemFlags_(systemFlags & 0xFFFF), device_(device), cipher_(std::make_unique<TCryptography>()) {}

TReadWrite::~TReadWrite() {
  if (config_ != nullptr) {
    ReleaseRwConfig();
    TLoadDriver::FreeInstance();
  }
}

std::uint32_t TReadWrite::ReadPciConfig(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                        std::uint16_t offset) {
  if (offset >= TLVDRV103_PCI_OFFSET_LIMIT) return kReadFailed;
  if (systemFlags_ <= kOsWin9x) {
    const std::uint32_t value = platform::ReadPciConfigDirect(bus, device, function, offset);
    platform::RecordPciRead(bus, device, function, offset, value, "direct");
    return value;
  }

  // Every byte of the record is set: it goes to the kernel.
  pciRequest_ = TPciConfigRequest{};
  pciRequest_.bus = bus;
  pciRequest_.device = device;
  pciRequest_.function = function;
  pciRequest_.offset = offset;
  std::uint32_t returned = 0;
  if (!SendRequest(device_, TLVDRV103_INNER_READ_PCI, &pciRequest_, sizeof pciRequest_, &pciRequest_,
                   sizeof pciRequest_, &returned) ||
      returned != sizeof pciRequest_) {
    platform::RecordPciRead(bus, device, function, offset, kReadFailed, "driver");
    return kReadFailed;
  }
  platform::RecordPciRead(bus, device, function, offset, pciRequest_.value, "driver");
  return pciRequest_.value;
}

bool TReadWrite::BuildEnvelope(TCryptography& cipher, const std::uint8_t* key, std::uint32_t innerCode,
                               const void* input, std::uint32_t inputLength,
                               std::uint8_t (&envelope)[kEnvelopeSize]) {
  if (inputLength > TLVDRV103_INNER_INPUT_MAX || (inputLength != 0 && input == nullptr)) {
    platform::SecureZero(envelope, sizeof envelope);
    return false;
  }
  std::uint8_t keyBuffer[TLVDRV103_KEY_LENGTH];
  std::uint8_t keyPart[TLVDRV103_KEY_PART_LENGTH];
  std::uint8_t inner[TLVDRV103_INNER_SIZE] = {};  // unset bytes are zero, never old memory
  std::vector<std::uint8_t> iv;
  std::vector<std::uint8_t> ciphertext;
  std::memcpy(keyBuffer, key, sizeof keyBuffer);

  bool ok = cipher.Random(keyPart, sizeof keyPart) == platform::kCipherOk &&
            cipher.Random(envelope, sizeof envelope) == platform::kCipherOk;
  if (ok) {
    std::memcpy(keyBuffer + TLVDRV103_KEY_PART_KEY_AT, keyPart, sizeof keyPart);
    PutLe32(inner, innerCode);
    if (inputLength != 0) std::memcpy(inner + TLVDRV103_INNER_INPUT_AT, input, inputLength);
    ok = cipher.Encrypt(keyBuffer, sizeof keyBuffer, inner, sizeof inner, iv, ciphertext) == platform::kCipherOk &&
         iv.size() == TLVDRV103_IV_LENGTH && ciphertext.size() == TLVDRV103_CIPHER_LENGTH;
  }
  if (ok) {
    PutLe32(envelope + TLVDRV103_IV_LENGTH_AT, static_cast<std::uint32_t>(iv.size()));
    std::memcpy(envelope + TLVDRV103_IV_AT, iv.data(), iv.size());
    std::memcpy(envelope + TLVDRV103_KEY_PART_AT, keyPart, sizeof keyPart);
    std::memcpy(envelope + TLVDRV103_CIPHER_AT, ciphertext.data(), ciphertext.size());
    PutLe32(envelope + TLVDRV103_CIPHER_LENGTH_AT, static_cast<std::uint32_t>(ciphertext.size()));
  } else {
    platform::SecureZero(envelope, sizeof envelope);
  }
  platform::SecureZero(keyBuffer, sizeof keyBuffer);
  platform::SecureZero(keyPart, sizeof keyPart);
  platform::SecureZero(inner, sizeof inner);
  platform::SecureZero(iv.data(), iv.size());
  platform::SecureZero(ciphertext.data(), ciphertext.size());
  return ok;
}

bool TReadWrite::SendRequest(platform::DeviceHandle device, std::uint32_t innerCode, const void* input,
                             std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                             std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  std::uint8_t envelope[kEnvelopeSize];
  bool result = BuildEnvelope(*cipher_, reinterpret_cast<const std::uint8_t*>(kTlvDrv103Key), innerCode, input,
                              inputLength, envelope);
  if (result) {
    result = platform::CurrentServices().DeviceControl(device, TLVDRV103_IOCTL_ENVELOPE, envelope, sizeof envelope,
                                                       output, outputLength, bytesReturned);
  }
  platform::SecureZero(envelope, sizeof envelope);
  return result;
}
