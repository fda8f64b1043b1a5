#include "isp/update_ini.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

using testing_support::WriteFile;

namespace {

class UpdateIniTest : public testing_support::TempFolderTest {
 protected:
  void TearDown() override {
    FreeUpdateIni();
    TempFolderTest::TearDown();
  }
};

TEST_F(UpdateIniTest, ReadsEveryKey) {
  const std::string path = PathOf("UpdateFW.ini");
  WriteFile(path,
           "[config]\r\nUpdateAP=0x1\r\nUpdateData=yes\r\nUpdateLD=$2\r\n"
           "[Check]\r\nEnable=1\r\nLD_CKSUM=0x2AD4\r\nLD_VER=-3\r\nLD_DATE=20240131\r\nLD_FILE=\"ld rom.bin\"\r\n"
           "AP_CKSUM=$FFFF\r\nAP_VER=x10\r\nAP_DATE=1e3\r\nAP_FILE=ap.bin\r\n"
           "DATA_CKSUM=7\r\nDATA_FILE=data.bin\r\n"
           "ISP_CKSUM=0XFFFFFFFF\r\nISP_VER=99999999999\r\nISP_DATE= 5 \r\nISP_FILE=isp.bin\r\n");
  TUpdateIni ini(path);
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(ini.Path, path);
  EXPECT_TRUE(ini.UpdateAP);
  EXPECT_FALSE(ini.UpdateData);  // "yes" is not a number
  EXPECT_TRUE(ini.UpdateLD);
  const TUpdateCheck& c = ini.Check;
  EXPECT_TRUE(c.Enable);
  EXPECT_EQ(c.LD_CKSUM, 0x2AD4);
  EXPECT_EQ(c.LD_VER, -3);
  EXPECT_EQ(c.LD_DATE, 20240131);
  EXPECT_EQ(c.LD_FILE, "ld rom.bin");
  EXPECT_EQ(c.AP_CKSUM, 0xFFFF);
  EXPECT_EQ(c.AP_VER, 16);
  EXPECT_EQ(c.AP_DATE, 0);
  EXPECT_EQ(c.AP_FILE, "ap.bin");
  EXPECT_EQ(c.DATA_CKSUM, 7);
  EXPECT_EQ(c.DATA_FILE, "data.bin");
  EXPECT_EQ(c.ISP_CKSUM, -1);
  EXPECT_EQ(c.ISP_VER, 0);
  EXPECT_EQ(c.ISP_DATE, 5);
  EXPECT_EQ(c.ISP_FILE, "isp.bin");
}

TEST_F(UpdateIniTest, MissingFileOrFolderLeavesEverythingZero) {
  for (const std::string& path : {PathOf("missing.ini"), folder_.path()}) {
    TUpdateIni ini(path);
    EXPECT_FALSE(ini.Exists()) << path;
    EXPECT_FALSE(ini.UpdateAP || ini.UpdateData || ini.UpdateLD || ini.Check.Enable);
    EXPECT_EQ(ini.Check.LD_CKSUM, 0);
    EXPECT_EQ(ini.Check.ISP_DATE, 0);
    EXPECT_TRUE(ini.Check.AP_FILE.empty());
  }
}

TEST_F(UpdateIniTest, GetUpdateIniKeepsTheFirstUntilFreed) {
  const std::string first = PathOf("first.ini");
  WriteFile(first, "[Config]\nUpdateAP=1\n");
  TUpdateIni* a = GetUpdateIni(first);
  ASSERT_NE(a, nullptr);
  TUpdateIni* b = GetUpdateIni(PathOf("second.ini"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->Path, first);
  EXPECT_TRUE(b->Exists());
  EXPECT_TRUE(b->UpdateAP);

  FreeUpdateIni();
  FreeUpdateIni();  // nothing left to free
  TUpdateIni* c = GetUpdateIni(PathOf("second.ini"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Path, PathOf("second.ini"));
  EXPECT_FALSE(c->Exists());
}

}  // namespace
