#include "hwaccess/file_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/version_block.h"

namespace {

std::vector<std::uint8_t> Block(std::uint16_t major, std::uint16_t minor, std::uint16_t release, std::uint16_t build) {
  platform::VersionBlockFields f;
  f.major = major;
  f.minor = minor;
  f.release = release;
  f.build = build;
  f.fileDescription = "Talvik LED Test Tool";
  f.originalFilename = "TlvISP.exe";
  return platform::BuildVersionBlockVector(f);
}

void ExpectNoVersion(const TFileVersion& v) {
  EXPECT_FALSE(v.IsValid());
  EXPECT_EQ(v.FileMajor(), 0);
  EXPECT_EQ(v.FileMinor(), 0);
  EXPECT_EQ(v.FileRelease(), 0);
  EXPECT_EQ(v.FileBuild(), 0);
  EXPECT_EQ(v.TranslationCount(), 0u);
  EXPECT_EQ(v.Translation(), nullptr);
  EXPECT_TRUE(v.Data().empty());
  EXPECT_EQ(v.Fixed().dwSignature, 0u);
}

TEST(FileVersionTest, ReadsTheFourPartsFromABlock) {
  const TFileVersion v = TFileVersion::FromBlock(Block(1, 2, 3, 4));
  ASSERT_TRUE(v.IsValid());
  EXPECT_EQ(v.FileMajor(), 1);
  EXPECT_EQ(v.FileMinor(), 2);
  EXPECT_EQ(v.FileRelease(), 3);
  EXPECT_EQ(v.FileBuild(), 4);
  EXPECT_EQ(v.Fixed().dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(v.Fixed().dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(v.Fixed().dwFileVersionLS, 0x00030004u);
  ASSERT_EQ(v.TranslationCount(), 1u);
  const std::uint8_t* t = v.Translation();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0] | (t[1] << 8), 0x0409);
  EXPECT_EQ(t[2] | (t[3] << 8), 1200);

  // Parts are full 16-bit values.
  const TFileVersion big = TFileVersion::FromBlock(Block(65535, 0, 40000, 1));
  EXPECT_EQ(big.FileMajor(), 65535);
  EXPECT_EQ(big.FileMinor(), 0);
  EXPECT_EQ(big.FileRelease(), 40000);
  EXPECT_EQ(big.FileBuild(), 1);

  // A copy keeps its own block.
  TFileVersion copy = v;
  EXPECT_EQ(copy.Translation(), copy.Data().data() + (v.Translation() - v.Data().data()));
}

TEST(FileVersionTest, BlocksWithoutSignatureOrTranslationCountAsNoVersion) {
  platform::VersionBlockFields noSignature;
  noSignature.major = 1;
  noSignature.signature = 0xFEEF04BC;
  ExpectNoVersion(TFileVersion::FromBlock(platform::BuildVersionBlockVector(noSignature)));

  platform::VersionBlockFields noTranslation;
  noTranslation.major = 1;
  noTranslation.withTranslation = false;
  ExpectNoVersion(TFileVersion::FromBlock(platform::BuildVersionBlockVector(noTranslation)));

  ExpectNoVersion(TFileVersion::FromBlock({}));
}

TEST(FileVersionTest, DamagedBlocksNeverReadOutside) {
  const std::vector<std::uint8_t> good = Block(1, 2, 3, 4);
  // Every shorter prefix: the root's length no longer fits.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    ExpectNoVersion(TFileVersion::FromBlock(cut));
  }
  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint16_t value;
  };
  const Damage damages[] = {
      {"root length below a header", 0, 4},
      {"root length past the block", 0, 0xFFFF},
      {"root ends before its translation", 0, 200},
      {"fixed part longer than the block", 2, 0xFFFF},
      {"fixed part shorter than 52 bytes", 2, 40},
  };
  for (const Damage& d : damages) {
    std::vector<std::uint8_t> bad = good;
    bad[d.offset] = static_cast<std::uint8_t>(d.value & 0xFF);
    bad[d.offset + 1] = static_cast<std::uint8_t>(d.value >> 8);
    SCOPED_TRACE(d.what);
    ExpectNoVersion(TFileVersion::FromBlock(bad));
  }
}

TEST(VersionBlockWalkTest, FindsValuesLikeTheSystemDoes) {
  const std::vector<std::uint8_t> b = Block(1, 0, 3, 0);
  const std::uint8_t* value = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(platform::QueryVersionValue(b.data(), b.size(), "\\", &value, &length));
  EXPECT_EQ(length, 52u);
  ASSERT_TRUE(platform::QueryVersionValue(b.data(), b.size(), "\\varfileinfo\\TRANSLATION", &value, &length))
      << "keys compare without case";
  EXPECT_EQ(length, 4u);
  EXPECT_FALSE(platform::QueryVersionValue(b.data(), b.size(), "\\VarFileInfo\\Missing", &value, &length));
  EXPECT_EQ(value, nullptr);
  EXPECT_FALSE(platform::QueryVersionValue(b.data(), b.size(), "\\VarFileInfo\\Translation\\Deeper", &value, &length));

  std::string text;
  const std::pair<const char*, const char*> strings[] = {
      {"CompanyName", "Talvik"},
      {"ProductName", "TlvISP"},
      {"FileDescription", "Talvik LED Test Tool"},
      {"OriginalFilename", "TlvISP.exe"},
      {"FileVersion", "1.0.3.0"},
  };
  for (const auto& [key, expected] : strings) {
    ASSERT_TRUE(platform::QueryVersionString(b.data(), b.size(), std::string("\\StringFileInfo\\040904B0\\") + key, text))
        << key;
    EXPECT_EQ(text, expected);
  }
}

TEST(VersionBlockWalkTest, DamagedChildIsNotFollowed) {
  std::vector<std::uint8_t> b = Block(1, 0, 3, 0);
  const std::uint8_t* value = nullptr;
  std::uint32_t length = 0;
  // The first child (StringFileInfo) starts right after the 52-byte fixed
  // part at offset 92; make its length run past its parent.
  ASSERT_EQ(b[98], 'S');
  b[92] = 0xFF;
  b[93] = 0xFF;
  EXPECT_FALSE(platform::QueryVersionValue(b.data(), b.size(), "\\VarFileInfo\\Translation", &value, &length));
  // A key without terminator inside its node.
  b = Block(1, 0, 3, 0);
  b[92] = 10;  // the node ends inside its key
  b[93] = 0;
  EXPECT_FALSE(platform::QueryVersionValue(b.data(), b.size(), "\\StringFileInfo", &value, &length));
  EXPECT_FALSE(platform::QueryVersionValue(nullptr, 0, "\\", &value, &length));
}

}  // namespace
