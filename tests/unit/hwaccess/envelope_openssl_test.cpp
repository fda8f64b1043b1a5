// The envelope read back with OpenSSL directly, as the driver reads it.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_services.h"
#include "hwaccess/read_write.h"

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

}  // namespace
