#include "isp/image_file.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

using testing_support::WriteFile;

namespace {

class ImageFileTest : public testing_support::TempFolderTest {};

TEST_F(ImageFileTest, SizesAndChecksums) {
  struct Case {
    const char* name;
    std::string bytes;
    uint16_t checksum;
  } cases[] = {
      {"empty.bin", "", 0},
      {"ff.bin", std::string(300, '\xFF'), 0x2AD4},  // 300 * 255 modulo 65536
      {"mixed.bin", std::string("\x01\x80\xFF\x00\x7F", 5), 0x01FF},
  };
  for (const Case& c : cases) {
    const std::string path = PathOf(c.name);
    WriteFile(path, c.bytes);
    fileinfo info;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LoadImageFile(path, info)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(info.FileName, path);
    EXPECT_EQ(info.FileSize, c.bytes.size()) << c.name;
    EXPECT_EQ(info.Checksum, c.checksum) << c.name;
    EXPECT_EQ(std::string(info.Content.begin(), info.Content.end()), c.bytes) << c.name;
  }
}

TEST_F(ImageFileTest, ChecksumWrapsOverLargeImages) {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i % 251);
  const std::string path = PathOf("big.bin");
  WriteFile(path, bytes);
  fileinfo info;
  ASSERT_TRUE(LoadImageFile(path, info));
  EXPECT_EQ(info.FileSize, 70000u);
  EXPECT_EQ(info.Checksum, 0x771D);  // 8746781 wrapped to 16 bits
}

TEST_F(ImageFileTest, FolderAndMissingFileFail) {
  fileinfo info;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LoadImageFile(folder_.path(), info));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "THis is a folder\n");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(LoadImageFile(PathOf("missing.bin"), info));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(info.FileSize, 0u);
  EXPECT_TRUE(info.FileName.empty());

  WriteFile(PathOf("file.bin"), "x");
  EXPECT_TRUE(IsFolder(folder_.path()));
  EXPECT_FALSE(IsFolder(PathOf("file.bin")));
  EXPECT_FALSE(IsFolder(PathOf("missing")));
}

}  // namespace
