// The envelope read back with OpenSSL directly, as the driver reads it.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_services.h"
#include "hwaccess/read_write.h"
#include "tlvdrv103/request_check.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// AES-256-CBC with PKCS#7 padding; empty when the padding is wrong.
std::vector<std::uint8_t> Decrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* data,
                                  int size) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) + 16);
  int n = 0, tail = 0;
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
                  EVP_DecryptUpdate(ctx, out.data(), &n, data, size) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

TEST(EnvelopeTest, DecryptsToTheInnerRequestWithEveryUnsetByteZero) {
  FakeServices services;
  platform::ScopedServicesOverride use(services);
  services.device = [](const std::uint8_t*, std::uint32_t, void* out, std::uint32_t, std::uint32_t* returned) {
    // Dirty the record the channel keeps: the next request must not carry it.
    std::memset(out, 0xEE, 12);
    *returned = 12;
    return true;
  };
  TReadWrite channel(0x4C1, FakeServices::kDevice);
  channel.ReadPciConfig(9, 1, 2, 0x10);
  channel.ReadPciConfig(3, 0, 0, 0x2C);
  ASSERT_EQ(services.envelopes.size(), 2u);
  const std::vector<std::uint8_t>& e = services.envelopes[1];

  std::uint8_t key[32];
  std::memcpy(key, kTlvDrv103Key, 32);
  std::memcpy(key + 13, &e[27], 16);
  ASSERT_EQ(Le32(&e[2]), 16u);
  ASSERT_EQ(Le32(&e[98]), 48u);
  const std::vector<std::uint8_t> inner = Decrypt(key, &e[6], &e[50], 48);
  ASSERT_EQ(inner.size(), 40u);

  std::uint8_t expected[40] = {};
  expected[0] = 0x40; expected[1] = 0xE8; expected[2] = 0x22;  // 0x22E840
  expected[8] = 3;                                                // bus
  expected[12] = 0x2C;                                            // offset
  EXPECT_EQ(std::vector<std::uint8_t>(inner.begin(), inner.end()),
            std::vector<std::uint8_t>(expected, expected + 40));

  // The driver key alone does not open it.
  std::uint8_t plainKey[32];
  std::memcpy(plainKey, kTlvDrv103Key, 32);
  const std::vector<std::uint8_t> wrong = Decrypt(plainKey, &e[6], &e[50], 48);
  EXPECT_NE(wrong, inner);
}

// The driver's own check (the code the kernel driver runs), with OpenSSL in
// place of the kernel's cipher, on envelopes the channel builds.
int DriverDecrypt(void*, const unsigned char* key, const unsigned char* iv, const unsigned char* cipher,
                  unsigned char* plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_DecryptUpdate(ctx, plain, &n, cipher, 48) == 1 &&
                  EVP_DecryptFinal_ex(ctx, plain + n, &tail) == 1 && n + tail == 48;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

TEST(EnvelopeTest, DriverCheckAcceptsTheChannelsEnvelopesAndRefusesDamage) {
  TCryptography cipher;
  const auto* key = reinterpret_cast<const std::uint8_t*>(kTlvDrv103Key);
  auto envelope = [&](std::uint32_t code, std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                      std::uint16_t offset) {
    TPciConfigRequest request{};
    request.bus = bus;
    request.device = device;
    request.function = function;
    request.offset = offset;
    std::uint8_t e[TReadWrite::kEnvelopeSize];
    EXPECT_TRUE(TReadWrite::BuildEnvelope(cipher, key, code, &request, sizeof request, e));
    return std::vector<std::uint8_t>(e, e + sizeof e);
  };
  auto check = [](const std::vector<std::uint8_t>& e, TlvDrv103PciRequest* out = nullptr,
                  std::uint32_t code = TLVDRV103_IOCTL_ENVELOPE, std::uint32_t outLength = 12) {
    TlvDrv103PciRequest request;
    const TlvDrv103Verdict v = TlvDrv103CheckRequest(code, e.data(), static_cast<unsigned>(e.size()), outLength,
                                                     DriverDecrypt, nullptr, out ? out : &request);
    return v;
  };

  TlvDrv103PciRequest accepted;
  ASSERT_EQ(check(envelope(0x22E840, 3, 31, 7, 0xFF), &accepted), TLVDRV103_ACCEPTED);
  EXPECT_EQ(accepted.bus, 3);
  EXPECT_EQ(accepted.device, 31);
  EXPECT_EQ(accepted.function, 7);
  EXPECT_EQ(accepted.offset, 0xFF);
  EXPECT_EQ(accepted.value, 0u);

  const std::vector<std::uint8_t> good = envelope(0x22E840, 3, 0, 0, 0x2C);
  EXPECT_EQ(check(good, nullptr, 0x22E840), TLVDRV103_WRONG_CODE);
  EXPECT_EQ(check(good, nullptr, TLVDRV103_IOCTL_ENVELOPE, 11), TLVDRV103_WRONG_SIZE);
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(check(longer), TLVDRV103_WRONG_SIZE);
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint8_t flip;
    TlvDrv103Verdict verdict;
  };
  for (const Damage& d : {Damage{"IV length field", 2, 0x01, TLVDRV103_WRONG_SIZE},
                          Damage{"ciphertext length field", 101, 0x80, TLVDRV103_WRONG_SIZE},
                          Damage{"key part", 27, 0x01, TLVDRV103_NOT_DECRYPTED},
                          Damage{"last ciphertext block", 82, 0x01, TLVDRV103_NOT_DECRYPTED},
                          Damage{"padding through the middle block", 66 + 8, 0x01, TLVDRV103_NOT_DECRYPTED},
                          Damage{"inner code through the IV", 6, 0x01, TLVDRV103_WRONG_INNER_CODE},
                          Damage{"device number through the IV", 6 + 9, 0x20, TLVDRV103_OUT_OF_RANGE},
                          Damage{"filler", 0, 0xFF, TLVDRV103_ACCEPTED}}) {
    std::vector<std::uint8_t> e = good;
    e[d.at] ^= d.flip;
    EXPECT_EQ(check(e), d.verdict) << d.what;
  }
  EXPECT_EQ(check(envelope(0x22E844, 3, 0, 0, 0x2C)), TLVDRV103_WRONG_INNER_CODE);
  EXPECT_EQ(check(envelope(0x22E840, 3, 0, 0, 0x100)), TLVDRV103_OUT_OF_RANGE);
  EXPECT_EQ(check(envelope(0x22E840, 3, 32, 0, 0)), TLVDRV103_OUT_OF_RANGE);
  EXPECT_EQ(check(envelope(0x22E840, 3, 0, 8, 0)), TLVDRV103_OUT_OF_RANGE);
}

}  // namespace
