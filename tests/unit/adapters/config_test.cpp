#include "adapters/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_folder.h"
#include "text.h"

using testing_support::Native;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

const char kDefaultPreferences[] =
    "[Preferences]\n"
    "Autorun=0\n"
    "Minimize=0\n"
    "AutoApply=0\n"
    "ActiveAdapter=\n";

const char kNewCardSection[] =
    "[3_X]\n"
    "Bus=3\n"
    "UDID=X\n"
    "AdapterName=Card One\n"
    "TweakerMode=1\n"
    "UserGpuClock=-1\n"
    "UserGpuVoltage=-1\n"
    "UserMemClock=-1\n"
    "UserMemVoltage=-1\n"
    "FanMode=-1\n"
    "FanSpeed0_0=-1\nFanTemp0_0=-1\nFanSpeed0_1=-1\nFanTemp0_1=-1\nFanSpeed0_2=-1\nFanTemp0_2=-1\n"
    "FanSpeed0_3=-1\nFanTemp0_3=-1\nFanSpeed0_4=-1\nFanTemp0_4=-1\n"
    "PowerLimit0=-1\nTempLimit0=-1\n"
    "FanSpeed1_0=20\nFanTemp1_0=50\nFanSpeed1_1=20\nFanTemp1_1=50\nFanSpeed1_2=20\nFanTemp1_2=50\n"
    "FanSpeed1_3=20\nFanTemp1_3=50\nFanSpeed1_4=20\nFanTemp1_4=50\n"
    "PowerLimit1=-1\nTempLimit1=-1\n"
    "FanSpeed2_0=0\nFanTemp2_0=50\nFanSpeed2_1=20\nFanTemp2_1=50\nFanSpeed2_2=30\nFanTemp2_2=70\n"
    "FanSpeed2_3=60\nFanTemp2_3=85\nFanSpeed2_4=100\nFanTemp2_4=90\n"
    "PowerLimit2=-1\nTempLimit2=-1\n";

TAdapterRegInfos OneCard() { return {TAdapterRegInfo{3, "X", "Card One"}}; }

class ConfigTest : public testing_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    path_ = PathOf("TlvISP.ini");
  }
  std::string path_;
};

TEST_F(ConfigTest, NewFileHoldsDefaultPreferences) {
  TConfig config(path_);
  EXPECT_TRUE(config.Existed());
  EXPECT_EQ(ReadFile(path_), Native(kDefaultPreferences));
  EXPECT_EQ(config.Preferences().Autorun, 0);
  EXPECT_EQ(config.Preferences().ActiveAdapter, "");
}

TEST_F(ConfigTest, ExistingFileIsReadNotRewritten) {
  const std::string text = "[preferences]\nAutorun=0x10\nMinimize= 7 \nAutoApply=yes\nActiveAdapter=\"3_X\"\n";
  WriteFile(path_, text);
  TConfig config(path_);
  EXPECT_EQ(config.Preferences().Autorun, 16);
  EXPECT_EQ(config.Preferences().Minimize, 7);
  EXPECT_EQ(config.Preferences().AutoApply, 0);  // not a number: the default
  EXPECT_EQ(config.Preferences().ActiveAdapter, "3_X");
  EXPECT_EQ(ReadFile(path_), text);

  config.Preferences().Minimize = -2;
  ASSERT_TRUE(config.WritePreferences());
  EXPECT_EQ(ReadFile(path_), "[preferences]\nAutorun=16\nMinimize=-2\nAutoApply=0\nActiveAdapter=3_X\n");
}

TEST_F(ConfigTest, RegisteringOneCardWritesAdaptersAndANewSection) {
  TConfig config(path_);
  const TAdapterRegInfos cards = OneCard();
  ASSERT_TRUE(config.RegisterAdapters(&cards));
  EXPECT_EQ(ReadFile(path_),
            Native(std::string(kDefaultPreferences) + "\n[Adapters]\n0=3_X\n\n" + kNewCardSection));

  // What discovery does next: fill the card's values and write them back.
  TCfgAdapterSetting* setting = config.FindAdapter("3_X");
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->FanSpeed[2][4], 100);
  EXPECT_EQ(setting->FanTemp[2][4], 90);
  EXPECT_EQ(config.FindAdapter("3_x"), nullptr);
  setting->UserGpuClock = 1340;
  setting->FanMode = 0;
  setting->TempLimit[2] = 90;
  ASSERT_TRUE(config.WriteAdapter(setting));
  EXPECT_EQ(config.FindAdapter("3_X"), setting);

  TConfig reread(path_);
  const TAdapterRegInfos again = OneCard();
  ASSERT_TRUE(reread.RegisterAdapters(&again));
  const TCfgAdapterSetting* loaded = reread.FindAdapter("3_X");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->UserGpuClock, 1340);
  EXPECT_EQ(loaded->FanMode, 0);
  EXPECT_EQ(loaded->TempLimit[2], 90);
  EXPECT_EQ(loaded->FanTemp[1][3], 50);
  EXPECT_EQ(loaded->AdapterName, "Card One");
}

TEST_F(ConfigTest, ExistingSectionIsReadWithHexAndDefaults) {
  WriteFile(path_, std::string(kDefaultPreferences) + "\n[3_X]\nBus=3\nUDID=X\nUserGpuClock=0x10\nFanSpeed2_4=0X1e\nFanMode=fast\n");
  TConfig config(path_);
  const TAdapterRegInfos cards = OneCard();
  ASSERT_TRUE(config.RegisterAdapters(&cards));
  const TCfgAdapterSetting* s = config.FindAdapter("3_X");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->UserGpuClock, 16);
  EXPECT_EQ(s->FanSpeed[2][4], 30);
  EXPECT_EQ(s->FanMode, -1);
  EXPECT_EQ(s->TweakerMode, 1);
  EXPECT_EQ(s->AdapterName, "");  // read from the file, not from the registration
  EXPECT_EQ(s->FanSpeed[1][0], -1);
  // Only [Adapters] was written; the card section was left as it was.
  EXPECT_NE(ReadFile(path_).find("UserGpuClock=0x10"), std::string::npos);
}

TEST_F(ConfigTest, IntegersAreDecimalOrHexAfter0xOnly) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"10", 10}, {"-7", -7}, {" 42", 42}, {"0x10", 16}, {"0X1e", 30}, {"-0x10", -16},
      {"$10", -1}, {"x10", -1}, {"X10", -1}, {"-$10", -1}, {" $10", -1}, {"+x1", -1}, {"0x", -1}, {"1e", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(path_, std::string(kDefaultPreferences) + "\n[3_X]\nBus=3\nUDID=X\nUserGpuClock=" + c.text + "\n");
    TConfig config(path_);
    const TAdapterRegInfos cards = OneCard();
    ASSERT_TRUE(config.RegisterAdapters(&cards));
    const TCfgAdapterSetting* s = config.FindAdapter("3_X");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->UserGpuClock, c.value);
  }
}

// Text from the display library that the Windows profile functions accept:
// no error for a write nobody refused, and what they would read back.
TEST_F(ConfigTest, CardTextsWithBracketsOrLineBreaksAreNoWriteError) {
  testing::internal::CaptureStdout();
  TConfig config(path_);
  const TAdapterRegInfos cards = {TAdapterRegInfo{3, "A]B", "Card\nOne"}, TAdapterRegInfo{4, "C\nD", "Two"}};
  EXPECT_TRUE(config.RegisterAdapters(&cards));
  EXPECT_TRUE(config.WriteAdapter(config.FindAdapter("4_C\nD")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  const std::string text = ReadFile(path_);
  EXPECT_NE(text.find(Native("[Adapters]\n0=3_A]B\n1=4_C\n\n[3_A]B]\nBus=3\nUDID=A]B\nAdapterName=Card\nTweakerMode=1\n")),
            std::string::npos);
  EXPECT_EQ(text.find("One"), std::string::npos);
  EXPECT_EQ(text.find("[4_C"), std::string::npos);
  EXPECT_EQ(text.find("\nD"), std::string::npos);
  // Discovery goes on with the values held for both cards.
  ASSERT_NE(config.FindAdapter("4_C\nD"), nullptr);
  EXPECT_EQ(config.FindAdapter("4_C\nD")->FanSpeed[2][4], 100);

  TConfig reread(path_);
  ASSERT_TRUE(reread.RegisterAdapters(&cards));
  ASSERT_NE(reread.FindAdapter("3_A]B"), nullptr);
  EXPECT_EQ(reread.FindAdapter("3_A]B")->AdapterName, "Card");
  EXPECT_EQ(reread.FindAdapter("3_A]B")->Bus, 3);
}

TEST_F(ConfigTest, EditedBusIsWrittenUnderTheNewSectionName) {
  WriteFile(path_, std::string(kDefaultPreferences) + "\n[3_X]\nBus=5\nUDID=X\nAdapterName=Card One\n");
  TConfig config(path_);
  const TAdapterRegInfos cards = OneCard();
  ASSERT_TRUE(config.RegisterAdapters(&cards));
  TCfgAdapterSetting* s = config.FindAdapter("3_X");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Bus, 5);
  ASSERT_TRUE(config.WriteAdapter(s));

  const TCfgAdapterSetting* moved = config.FindAdapter("5_X");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->Bus, 5);
  // The file came with LF line ends and keeps them.
  const std::string file = ReadFile(path_);
  EXPECT_NE(file.find("[5_X]\nBus=5\nUDID=X\nAdapterName=Card One\nTweakerMode=1\n"), std::string::npos);
  EXPECT_NE(file.find("[3_X]\nBus=5\nUDID=X\nAdapterName=Card One\n"), std::string::npos);
}

TEST_F(ConfigTest, AdaptersListsOnlyTheCurrentCards) {
  TConfig config(path_);
  const TAdapterRegInfos two = {TAdapterRegInfo{3, "X", "A"}, std::nullopt, TAdapterRegInfo{7, "Y", "B"}};
  ASSERT_TRUE(config.RegisterAdapters(&two));
  EXPECT_EQ(config.AdapterList(), (TCfgAdapterUDID{{0, "3_X"}, {2, "7_Y"}}));
  EXPECT_NE(ReadFile(path_).find(Native("[Adapters]\n0=3_X\n2=7_Y\n\n[3_X]\n")), std::string::npos);

  const TAdapterRegInfos one = {TAdapterRegInfo{7, "Y", "B"}};
  ASSERT_TRUE(config.RegisterAdapters(&one));
  EXPECT_EQ(config.AdapterList(), (TCfgAdapterUDID{{0, "7_Y"}}));
  const std::string afterOne = ReadFile(path_);
  EXPECT_NE(afterOne.find(Native("[Adapters]\n0=7_Y\n")), std::string::npos);
  EXPECT_NE(afterOne.find("[3_X]"), std::string::npos);  // an absent card's section is not touched

  // An empty list erases [Adapters] and writes nothing else.
  const TAdapterRegInfos none;
  ASSERT_TRUE(config.RegisterAdapters(&none));
  std::string expected = afterOne;
  const std::string adapters = Native("\n[Adapters]\n0=7_Y\n");
  ASSERT_EQ(expected.rfind(adapters), expected.size() - adapters.size());  // re-added at the end
  expected.resize(expected.size() - adapters.size());
  EXPECT_EQ(ReadFile(path_), expected);
  EXPECT_TRUE(config.AdapterList().empty());

  EXPECT_FALSE(config.RegisterAdapters(nullptr));
  EXPECT_FALSE(config.WriteAdapter(nullptr));
  EXPECT_EQ(ReadFile(path_), expected);
}

TEST_F(ConfigTest, RefusedWritesPrintTheErrorOnceAndTheRunGoesOn) {
  for (const bool folderInPlace : {false, true}) {
    const std::string path = folderInPlace ? PathOf("folder.ini") : PathOf("missing") + "/TlvISP.ini";
    if (folderInPlace) std::filesystem::create_directories(path);
    testing::internal::CaptureStdout();
    TConfig config(path);
    EXPECT_FALSE(config.Existed());
    const TAdapterRegInfos cards = OneCard();
    EXPECT_FALSE(config.RegisterAdapters(&cards));
    TCfgAdapterSetting* s = config.FindAdapter("3_X");
    ASSERT_NE(s, nullptr);  // values are still held for discovery
    EXPECT_EQ(s->FanSpeed[1][0], 20);
    EXPECT_FALSE(config.WriteAdapter(s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to write to " + path + "\n");
  }
}

TEST_F(ConfigTest, InstanceKeepsTheFirstPath) {
  const std::string first = PathOf("first.ini");
  TConfig& a = TConfig::Instance(first);
  TConfig& b = TConfig::Instance(PathOf("second.ini"));
  TConfig& c = TConfig::Instance();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(&a, &c);
  EXPECT_EQ(a.Path(), first);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(PathOf("second.ini")));
}

}  // namespace
