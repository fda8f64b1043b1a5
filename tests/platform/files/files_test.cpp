#include <gtest/gtest.h>

#include "platform/files.h"

TEST(PlatformFiles, ProgramFolderEndsWithSeparator) {
  std::string folder = platform::GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), platform::kPathSeparator);
  EXPECT_TRUE(platform::IsFolder(folder));
  EXPECT_TRUE(platform::FileExists(platform::GetProgramPath()));
  EXPECT_FALSE(platform::FileExists(folder));
}
