#include "platform/cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(CipherTest, EncryptsUnderAFreshIvWithPadding) {
  platform::Cipher& cipher = platform::CurrentCipher();
  ASSERT_TRUE(cipher.Available());
  const std::vector<std::uint8_t> key(32, 0x11);
  const std::vector<std::uint8_t> plain(40, 0x22);
  std::vector<std::uint8_t> iv1, c1, iv2, c2;
  ASSERT_EQ(cipher.Encrypt(key.data(), key.size(), plain.data(), plain.size(), iv1, c1), platform::kCipherOk);
  ASSERT_EQ(cipher.Encrypt(key.data(), key.size(), plain.data(), plain.size(), iv2, c2), platform::kCipherOk);
  EXPECT_EQ(iv1.size(), 16u);
  EXPECT_EQ(c1.size(), 48u);  // a whole block of padding after 40 bytes: 48
  EXPECT_NE(iv1, iv2);
  EXPECT_NE(c1, c2);

  std::vector<std::uint8_t> exact(32, 0x33), iv, c;
  ASSERT_EQ(cipher.Encrypt(key.data(), key.size(), exact.data(), exact.size(), iv, c), platform::kCipherOk);
  EXPECT_EQ(c.size(), 48u);  // a full block is padded with another block
}

TEST(CipherTest, BadKeyLengthFailsWithNothingHandedOut) {
  platform::Cipher& cipher = platform::CurrentCipher();
  const std::vector<std::uint8_t> key(20, 0x11);
  const std::vector<std::uint8_t> plain(40, 0x22);
  std::vector<std::uint8_t> iv(3, 1), c(3, 1);
  EXPECT_NE(cipher.Encrypt(key.data(), key.size(), plain.data(), plain.size(), iv, c), platform::kCipherOk);
  EXPECT_TRUE(iv.empty());
  EXPECT_TRUE(c.empty());
}

TEST(CipherTest, RandomFillsTheBuffer) {
  std::vector<std::uint8_t> a(64, 0), b(64, 0);
  ASSERT_EQ(platform::CurrentCipher().Random(a.data(), a.size()), platform::kCipherOk);
  ASSERT_EQ(platform::CurrentCipher().Random(b.data(), b.size()), platform::kCipherOk);
  EXPECT_NE(a, std::vector<std::uint8_t>(64, 0));
  EXPECT_NE(a, b);
}

TEST(SecureZeroTest, ClearsEveryByte) {
  std::vector<std::uint8_t> data(37, 0xAB);
  platform::SecureZero(data.data(), data.size());
  EXPECT_EQ(data, std::vector<std::uint8_t>(37, 0));
}

}  // namespace
