#include "hwaccess/read_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_services.h"
#include "platform/cipher.h"
#include "platform/pci.h"

namespace {

constexpr std::uint32_t kNtFlags = 0x4C1;  // 64-bit Windows 10

// An unrecognised system (Linux reports OsFlags 0) reads configuration space
// directly; offsets past the 256-byte space never leave the program.
TEST(ReadWriteDirectTest, UnrecognisedSystemReadsDirectly) {
  TReadWrite channel(0);
  EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0), platform::ReadPciConfigDirect(0, 0, 0, 0));
  EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0x100), TReadWrite::kReadFailed);
  EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0xFFFF), TReadWrite::kReadFailed);
}

#ifndef _WIN32
// Linux is an unrecognised system: the process's channel installs nothing,
// says nothing and reads sysfs.
TEST(ReadWriteDirectTest, ProcessChannelOnLinux) {
  FakeDialogs dialogs;
  platform::ScopedDialogsOverride use(dialogs);
  TReadWrite& channel = TReadWrite::Instance();
  EXPECT_EQ(&channel, &TReadWrite::Instance());
  EXPECT_EQ(channel.Device(), platform::kInvalidDevice);
  EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0), platform::ReadPciConfigDirect(0, 0, 0, 0));
  EXPECT_TRUE(dialogs.shown.empty());
}
#endif

class ReadWriteTest : public ::testing::Test {
 protected:
  // The device answers with the request record it got, value filled in.
  void AnswerWith(std::uint32_t value, std::uint32_t bytes = 12) {
    services_.device = [value, bytes](const std::uint8_t*, std::uint32_t, void* out, std::uint32_t outSize,
                                      std::uint32_t* returned) {
      if (outSize != 12) return false;
      auto* request = static_cast<TPciConfigRequest*>(out);
      request->value = value;
      *returned = bytes;
      return true;
    };
  }
  FakeServices services_;
  platform::ScopedServicesOverride override_{services_};
};

TEST_F(ReadWriteTest, NtSystemReadsThroughOneEnvelope) {
  AnswerWith(0x73BF1002);
  TReadWrite channel(kNtFlags, FakeServices::kDevice);
  EXPECT_EQ(channel.ReadPciConfig(3, 0, 0, 0x2C), 0x73BF1002u);
  ASSERT_EQ(services_.envelopes.size(), 1u);
  EXPECT_EQ(services_.codes[0], 0x22EC00u);
  EXPECT_EQ(services_.envelopes[0].size(), 104u);
}

TEST_F(ReadWriteTest, FailedOrShortAnswersAndBigOffsetsGiveAllOnes) {
  TReadWrite channel(kNtFlags, FakeServices::kDevice);
  EXPECT_EQ(channel.ReadPciConfig(3, 0, 0, 0), TReadWrite::kReadFailed);  // device refuses
  AnswerWith(0x1234, 8);
  EXPECT_EQ(channel.ReadPciConfig(3, 0, 0, 0), TReadWrite::kReadFailed);  // short answer
  AnswerWith(0x1234);
  const std::size_t sent = services_.envelopes.size();
  EXPECT_EQ(channel.ReadPciConfig(3, 0, 0, 0x100), TReadWrite::kReadFailed);
  EXPECT_EQ(services_.envelopes.size(), sent);  // nothing sent

  TReadWrite noDriver(kNtFlags);  // the driver failed to install
  EXPECT_EQ(noDriver.ReadPciConfig(3, 0, 0, 0), TReadWrite::kReadFailed);
  EXPECT_EQ(services_.envelopes.size(), sent);
}

TEST_F(ReadWriteTest, TwoEnvelopesShareOnlyTheLengths) {
  AnswerWith(0);
  TReadWrite channel(kNtFlags, FakeServices::kDevice);
  channel.ReadPciConfig(3, 0, 0, 0x2C);
  channel.ReadPciConfig(3, 0, 0, 0x2C);
  ASSERT_EQ(services_.envelopes.size(), 2u);
  const auto& a = services_.envelopes[0];
  const auto& b = services_.envelopes[1];
  const std::uint8_t ivLength[] = {16, 0, 0, 0};
  const std::uint8_t cipherLength[] = {48, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&a[2], ivLength, 4), 0);
  EXPECT_EQ(std::memcmp(&b[2], ivLength, 4), 0);
  EXPECT_EQ(std::memcmp(&a[98], cipherLength, 4), 0);
  EXPECT_EQ(std::memcmp(&b[98], cipherLength, 4), 0);
  // The other 96 bytes are fresh: chance agreement is 1 in 256 per byte.
  int same = 0;
  for (std::size_t i = 0; i < 104; ++i) {
    if ((i >= 2 && i < 6) || (i >= 98 && i < 102)) continue;
    same += a[i] == b[i];
  }
  EXPECT_LE(same, 6);
}

// A cipher library that is missing or fails at one step.
class BrokenCipher : public platform::Cipher {
 public:
  enum Fault { Missing, RandomFails, SecondRandomFails, EncryptFails, WrongLength };
  explicit BrokenCipher(Fault fault) : fault_(fault) {}
  bool Available() override { return fault_ != Missing; }
  std::uint32_t Random(std::uint8_t* data, std::size_t size) override {
    ++randoms_;
    if (fault_ == RandomFails || (fault_ == SecondRandomFails && randoms_ == 2)) return platform::kCipherUnsuccessful;
    std::memset(data, 0x5A, size);
    return platform::kCipherOk;
  }
  std::uint32_t Encrypt(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t plainSize,
                        std::vector<std::uint8_t>& iv, std::vector<std::uint8_t>& cipher) override {
    if (fault_ == EncryptFails) return platform::kCipherNoMemory;
    iv.assign(16, 1);
    cipher.assign(fault_ == WrongLength ? plainSize : 48, 2);
    return platform::kCipherOk;
  }

 private:
  Fault fault_;
  int randoms_ = 0;
};

TEST_F(ReadWriteTest, CipherFaultsSendNothing) {
  AnswerWith(0x1234);
  for (auto fault : {BrokenCipher::Missing, BrokenCipher::RandomFails, BrokenCipher::SecondRandomFails,
                     BrokenCipher::EncryptFails, BrokenCipher::WrongLength}) {
    BrokenCipher cipher(fault);
    platform::ScopedCipherOverride use(cipher);
    TReadWrite channel(kNtFlags, FakeServices::kDevice);
    EXPECT_EQ(channel.ReadPciConfig(3, 0, 0, 0), TReadWrite::kReadFailed) << fault;
  }
  EXPECT_TRUE(services_.envelopes.empty());
}

}  // namespace
