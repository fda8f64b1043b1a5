// The adapters' I2C and tuning operations against the stand-in, checked in
// its log of every call.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "discovery_fixture.h"

namespace {

using adltest::Discovery;

const char* const kSetting = "ADL2_Overdrive8_Setting_Set";

TEST(AdapterI2CTest, TransfersAsTheLibrarySeesThem) {
  Discovery d("card bus=3 udid=X\n");
  IVideoAdapter& card = d.Card();
  d.folder.ClearLog();
  std::uint8_t data[4] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_TRUE(card.I2CWrite(0x6C, 0xA6, data, 4, 1));
  EXPECT_TRUE(card.I2CReadOem3(0x6C, 0x00, data, 4));    // the controller's answer: a6 00 00 00
  EXPECT_TRUE(card.I2CBlockWrite(0x6C, 0x10, data, 3));  // count byte first, on line 4
  EXPECT_FALSE(card.I2CWrite(0x50, 0x00, data, 1, 1));    // nobody at that address
  EXPECT_FALSE(card.I2CBlockWrite(0x6C, 0x10, data, 0));
  EXPECT_FALSE(card.I2CBlockRead(0x6C, 0x10, nullptr, 2));
  EXPECT_FALSE(card.I2CRead(0x6C, 0x00, data, -1, 1));
  EXPECT_EQ(d.folder.Lines("i2c"),
            "i2c adapter=0 line=1 address=0x6c offset=0xa6 action=write speed=400 size=4 data=01020304 result=0\n"
            "i2c adapter=0 line=4 address=0x6c offset=0x00 action=read speed=400 size=4 data=a6000000 result=0\n"
            "i2c adapter=0 line=4 address=0x6c offset=0x10 action=write speed=400 size=4 data=03a60000 result=0\n"
            "i2c adapter=0 line=1 address=0x50 offset=0x00 action=write speed=400 size=1 data=a6 result=-1\n");
}

TEST(AdapterI2CTest, BlockReadDropsTheCountByte) {
  Discovery d("card bus=3 udid=X\n");
  IVideoAdapter& card = d.Card();
  std::uint8_t request[4] = {0x00, 0x05, 0x00, 0x00};  // device ID request, number 5
  ASSERT_TRUE(card.I2CWriteOem3(0x6C, 0xB1, request, 4));
  std::uint8_t data[3] = {};
  ASSERT_TRUE(card.I2CBlockRead(0x6C, 0x00, data, 3));
  // Reply: checksum (2), number 6 (2), ...; the first byte is taken as the count.
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(data[1], 0x06);
  EXPECT_EQ(data[2], 0x00);
  EXPECT_NE(d.folder.Log().find("action=read speed=400 size=4"), std::string::npos);
}

TEST(AdapterI2CTest, NoTransferWithoutTheEntryPoint) {
  Discovery d("card bus=3 udid=X\nhide *I2C*\n");
  std::uint8_t data[4] = {};
  EXPECT_FALSE(d.Card().I2CWrite(0x6C, 0xA6, data, 4, 1));
  EXPECT_FALSE(d.Card().I2CRead(0x6C, 0x00, data, 4, 1));
}

TEST(ProfileRatiosTest, CardGroups) {
  struct Case {
    std::uint32_t subsystem;
    TProfileRatios want;
  } cases[] = {
      {0x24011F4C, {1.02f, 1.02f, 15, 0.98f, 0.98f, -15}},  // group A
      {0x24021F4C, {1.02f, 1.02f, 15, 0.98f, 0.98f, -15}},
      {0x25121F4C, {1.02f, 1.004f, 20, 0.98f, 1.0f, -20}},  // group B
      {0x26201F4C, {1.02f, 1.004f, 50, 0.98f, 0.996f, -15}},  // group C keeps the rest
      {0x12345678, {1.04f, 1.004f, 50, 0.96f, 0.996f, -15}},  // no group
      {0xFFFFFFFF, {1.04f, 1.004f, 50, 0.96f, 0.996f, -15}},  // PCI read failed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subsystem);
    Discovery d("card bus=1\n", "", c.subsystem);
    TProfileRatios r{};
    ASSERT_TRUE(d.Card().GetProfileRatios(&r.ocGpu, &r.ocMemory, &r.ocPower, &r.silentGpu, &r.silentMemory,
                                          &r.silentPower));
    EXPECT_EQ(r.ocGpu, c.want.ocGpu);
    EXPECT_EQ(r.ocMemory, c.want.ocMemory);
    EXPECT_EQ(r.ocPower, c.want.ocPower);
    EXPECT_EQ(r.silentGpu, c.want.silentGpu);
    EXPECT_EQ(r.silentMemory, c.want.silentMemory);
    EXPECT_EQ(r.silentPower, c.want.silentPower);
    EXPECT_FALSE(d.Card().GetProfileRatios(&r.ocGpu, nullptr, &r.ocPower, &r.silentGpu, &r.silentMemory,
                                           &r.silentPower));
  }
}

// Overdrive 8 slots and the Setting_Set request each one sends.
TEST(Overdrive8Test, SlotsAgainstTheLibrary) {
  const int curve[5][2] = {{10, 30}, {20, 40}, {30, 50}, {40, 60}, {50, 70}};
  struct Case {
    const char* name;
    std::function<bool(IVideoAdapter&)> call;
    bool result;
    std::string log;  // Setting_Set lines
  } cases[] = {
      {"fan speed 50", [](IVideoAdapter& a) { return a.SetFanSpeed(50); }, true,
       "adapter=0 10=100 11=3000 12=25 19=25 20=50 21=45 22=50 23=65 24=50 25=85 26=50 27=95 28=50 result=0"},
      {"fan back to default", [](IVideoAdapter& a) { return a.ResetFanSpeed(); }, true,
       "adapter=0 10=20r 11=2400r 12=95r 19=25r 20=15r 21=45r 22=25r 23=65r 24=40r 25=85r 26=60r 27=95r 28=80r "
       "result=0"},
      {"fan curve", [&](IVideoAdapter& a) { return a.SetFanCurve(curve, 5); }, true,
       "adapter=0 19=30 20=10 21=40 22=20 23=50 24=30 25=60 26=40 27=70 28=50 result=0"},
      {"fan curve of four points", [&](IVideoAdapter& a) { return a.SetFanCurve(curve, 4); }, false, ""},
      {"power limit", [](IVideoAdapter& a) { return a.SetPowerLimit(90, 10); }, true, "adapter=0 9=10 result=0"},
      {"power limit reset", [](IVideoAdapter& a) { return a.ResetPowerLimit(); }, true, "adapter=0 9=0r result=0"},
      {"clocks", [](IVideoAdapter& a) { return a.SetClocks(180000, 1000, 95000, 0); }, true,
       "adapter=0 0=1800 1=800 2=800 3=750 4=1400 5=900 6=1800 7=1000 8=950 result=0"},
      // Group A: 2000 x 1.02f = 2039, 875 x 1.02f = 892, power 15 within the range.
      {"OC profile", [](IVideoAdapter& a) { return a.SetPerformanceOC(); }, true,
       "adapter=0 9=15 result=0\n" + std::string(kSetting) +
           " adapter=0 0=2039 1=800 2=800 3=750 4=1400 5=900 6=2039 7=750 8=892 result=0"},
      // 2000 x 0.98f = 1960.00004 and 875 x 0.98f = 857.50002; power -15 within -20..20.
      {"Silent profile", [](IVideoAdapter& a) { return a.SetPerformanceSilent(); }, true,
       "adapter=0 9=-15 result=0\n" + std::string(kSetting) +
           " adapter=0 0=1960 1=800 2=800 3=750 4=1400 5=900 6=1960 7=750 8=857 result=0"},
      {"Default profile", [](IVideoAdapter& a) { return a.SetPerformanceDefault(); }, true,
       "adapter=0 9=0r result=0\n" + std::string(kSetting) +
           " adapter=0 0=2000r 1=800 2=800 3=750 4=1400 5=900 6=2000r 7=1100r 8=875r result=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Discovery d("card bus=1 udid=X od=8\n");
    d.folder.ClearLog();
    EXPECT_EQ(c.call(d.Card()), c.result);
    const std::string want = c.log.empty() ? "" : std::string(kSetting) + " " + c.log + "\n";
    EXPECT_EQ(d.folder.Lines(kSetting), want);
  }
}

// A setter that cannot read the card's current values writes nothing (its
// request would carry zeros) and fails, through either read call.
TEST(Overdrive8Test, SettersFailWithoutTheCurrentValues) {
  const int curve[5][2] = {{10, 30}, {20, 40}, {30, 50}, {40, 60}, {50, 70}};
  const std::pair<const char*, std::function<bool(IVideoAdapter&)>> setters[] = {
      {"fan speed", [](IVideoAdapter& a) { return a.SetFanSpeed(50); }},
      {"fan back to default", [](IVideoAdapter& a) { return a.ResetFanSpeed(); }},
      {"fan curve", [&](IVideoAdapter& a) { return a.SetFanCurve(curve, 5); }},
      {"power limit", [](IVideoAdapter& a) { return a.SetPowerLimit(90, 10); }},
      {"power limit reset", [](IVideoAdapter& a) { return a.ResetPowerLimit(); }},
      {"clocks", [](IVideoAdapter& a) { return a.SetClocks(180000, 1000, 95000, 0); }},
      {"OC profile", [](IVideoAdapter& a) { return a.SetPerformanceOC(); }},
      {"Silent profile", [](IVideoAdapter& a) { return a.SetPerformanceSilent(); }},
      {"Default profile", [](IVideoAdapter& a) { return a.SetPerformanceDefault(); }},
  };
  for (const char* failing : {"fail ADL2_Overdrive8_Current_SettingX2_Get\n",
                              "hide ADL2_Overdrive8_Current_SettingX2_Get\nfail ADL2_Overdrive8_Current_Setting_Get\n"}) {
    for (const auto& [name, call] : setters) {
      SCOPED_TRACE(std::string(failing) + name);
      Discovery d(std::string("card bus=1 udid=X od=8\n") + failing);
      d.folder.ClearLog();
      EXPECT_FALSE(call(d.Card()));
      EXPECT_EQ(d.folder.Lines(kSetting), "");
    }
  }
}

TEST(Overdrive8Test, FanModeAndSensors) {
  Discovery d("card bus=1 udid=X od=8\n");
  IVideoAdapter& card = d.Card();
  EXPECT_EQ(card.GetFanMode(), 0);  // curve at its defaults
  const int curve[5][2] = {{10, 30}, {20, 40}, {30, 50}, {40, 60}, {50, 70}};
  card.SetFanCurve(curve, 5);
  EXPECT_EQ(card.GetFanMode(), 2);
  card.SetFanSpeed(45);
  EXPECT_EQ(card.GetFanMode(), 1);

  ASSERT_TRUE(card.ReadSensors());
  EXPECT_EQ(card.Sensors().at(HWM_GPU_CORE_CLOCK)->value, 2000);
  EXPECT_EQ(card.Sensors().at(HWM_GPU_TEMPERATURE)->value, 54);
  EXPECT_EQ(card.Sensors().at(HWM_GPU_TEMPERATURE)->name, "GPU Temperature");
  EXPECT_EQ(card.Sensors().at(HWM_MEMORY_USAGE)->value, 1024);
  EXPECT_FALSE(card.Sensors().at(HWM_FAN_SPEED_PERCENT)->valid);
}

// Limits outside the card's power range are pulled into it; without the
// power capability the limit calls do nothing.
TEST(Overdrive8Test, ProfilePowerStaysInTheRange) {
  Discovery narrow("card bus=1 od=8\nod8 index=9 min=-10 max=20 default=0\n", "", 0x12345678);
  narrow.folder.ClearLog();
  narrow.Card().SetPerformanceOC();  // OC power 50
  narrow.Card().SetPerformanceSilent();  // Silent power -15
  const std::string log = narrow.folder.Lines(kSetting);
  EXPECT_NE(log.find(" 9=20 result=0"), std::string::npos) << log;
  EXPECT_NE(log.find(" 9=-10 result=0"), std::string::npos) << log;

  Discovery noPower("card bus=1 od=8\nod8 caps=0x77\n");
  noPower.folder.ClearLog();
  EXPECT_FALSE(noPower.Card().SetPowerLimit(90, 10));
  EXPECT_FALSE(noPower.Card().ResetPowerLimit());
  EXPECT_EQ(noPower.folder.Lines(kSetting), "");
}

const char* const kOd7 =
    "card bus=1 udid=S od=7\n"
    "od7 levels=3 engine=30000/750,100000/800,150000/900 memory=30000/700,100000/850\n"
    "od7 power=-50:50:1:0 powertemp=60:95:1:90 fanspeed=0:3000:1:1800\n";

TEST(Overdrive7Test, LevelsScaleBelowTheTopInSinglePrecision) {
  Discovery d(kOd7);
  d.folder.ClearLog();
  ASSERT_TRUE(d.Card().SetClocks(156000, 900, 100000, 850));
  EXPECT_EQ(d.folder.Lines("ADL2_OverdriveN_"),
            "ADL2_OverdriveN_SystemClocksX2_Get adapter=0 result=0\n"
            "ADL2_OverdriveN_SystemClocksX2_Set adapter=0 mode=3 levels=30000/750/1,103999/800/3,155999/900/3 "
            "result=0\n"
            "ADL2_OverdriveN_MemoryClocksX2_Get adapter=0 result=0\n"
            "ADL2_OverdriveN_MemoryClocksX2_Set adapter=0 mode=3 levels=30000/700/1,100000/850/1,0/0/0 result=0\n");
}

TEST(Overdrive7Test, SlotsAgainstTheLibrary) {
  struct Case {
    const char* name;
    std::function<bool(IVideoAdapter&)> call;
    bool result;
    std::string log;  // set calls only
  } cases[] = {
      {"fan speed 40", [](IVideoAdapter& a) { return a.SetFanSpeed(40); }, true,
       "ADL2_Overdrive5_FanSpeed_Set adapter=0 controller=0 type=1 speed=40 flags=1 result=0\n"
       "ADL2_OverdriveN_FanControl_Set adapter=0 mode=3 target=1200 result=0\n"},
      {"fan speed 0 counts as 1", [](IVideoAdapter& a) { return a.SetFanSpeed(0); }, true,
       "ADL2_Overdrive5_FanSpeed_Set adapter=0 controller=0 type=1 speed=0 flags=1 result=0\n"
       "ADL2_OverdriveN_FanControl_Set adapter=0 mode=3 target=30 result=0\n"},
      {"fan back to default", [](IVideoAdapter& a) { return a.ResetFanSpeed(); }, true,
       "ADL2_Overdrive5_FanSpeed_Set adapter=0 controller=0 type=1 speed=0 flags=1 result=0\n"
       "ADL2_Overdrive5_FanSpeedToDefault_Set adapter=0 controller=0 result=0\n"
       "ADL2_OverdriveN_FanControl_Set adapter=0 mode=2 target=0 result=0\n"},
      {"fan curve does nothing", [](IVideoAdapter& a) { return a.SetFanCurve(nullptr, 0); }, true, ""},
      {"power limit", [](IVideoAdapter& a) { return a.SetPowerLimit(85, 20); }, true,
       "ADL2_OverdriveN_PowerLimit_Set adapter=0 mode=3 tdp=20 temperature=85 result=0\n"},
      {"temperature above its range", [](IVideoAdapter& a) { return a.SetPowerLimit(96, 20); }, false, ""},
      {"power below its range", [](IVideoAdapter& a) { return a.SetPowerLimit(85, -51); }, false, ""},
      {"power limit reset", [](IVideoAdapter& a) { return a.ResetPowerLimit(); }, true,
       "ADL2_OverdriveN_PowerLimit_Set adapter=0 mode=1 tdp=0 temperature=90 result=0\n"},
      // Default clocks 1500 and 1000 MHz: 1500 x 1.04f = 1559 and 1000 x 1.004f = 1003, so the
      // top levels become 155900 and 100300.
      {"OC profile", [](IVideoAdapter& a) { return a.SetPerformanceOC(); }, true,
       "ADL2_OverdriveN_PowerLimit_Set adapter=0 mode=3 tdp=50 temperature=90 result=0\n"
       "ADL2_OverdriveN_SystemClocksX2_Set adapter=0 mode=3 levels=30000/750/1,103933/800/3,155900/900/3 result=0\n"
       "ADL2_OverdriveN_MemoryClocksX2_Set adapter=0 mode=3 levels=30000/700/1,100300/850/1,0/0/0 result=0\n"},
      {"Default profile", [](IVideoAdapter& a) { return a.SetPerformanceDefault(); }, true,
       "ADL2_OverdriveN_PowerLimit_Set adapter=0 mode=1 tdp=0 temperature=90 result=0\n"
       "ADL2_OverdriveN_SystemClocksX2_Set adapter=0 mode=1 levels=30000/750/1,100000/800/1,150000/900/1 result=0\n"
       "ADL2_OverdriveN_MemoryClocksX2_Set adapter=0 mode=1 levels=30000/700/1,100000/850/1,0/0/0 result=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Discovery d(kOd7, "", 0x12345678);
    d.folder.ClearLog();
    EXPECT_EQ(c.call(d.Card()), c.result);
    std::string sets;
    std::stringstream in(d.folder.Log());
    std::string line;
    while (std::getline(in, line))
      if (line.find("_Set ") != std::string::npos) sets += line + "\n";
    EXPECT_EQ(sets, c.log);
  }
}

TEST(Overdrive7Test, FanModeAndSensors) {
  Discovery d(kOd7);
  IVideoAdapter& card = d.Card();
  EXPECT_EQ(card.GetFanMode(), 0);
  card.SetFanSpeed(40);
  EXPECT_EQ(card.GetFanMode(), 1);
  card.ResetFanSpeed();
  EXPECT_EQ(card.GetFanMode(), 0);

  ASSERT_TRUE(card.ReadSensors());
  EXPECT_EQ(card.Sensors().at(HWM_GPU_CORE_CLOCK)->value, 300);
  EXPECT_EQ(card.Sensors().at(HWM_GPU_TEMPERATURE)->value, 61);
  EXPECT_EQ(card.Sensors().at(HWM_GPU_LOAD)->value, 7);
  EXPECT_EQ(card.Sensors().at(HWM_TDP_LIMIT)->value, 0);
  EXPECT_EQ(card.Sensors().at(HWM_TEMPERATURE_LIMIT)->value, 90);
}

TEST(OverdriveTest, GetSettingRefreshesCurrentFromTheCard) {
  Discovery v8("card bus=1 od=8\nod8 index=0 min=500 max=2600 default=2000 current=2100\n");
  EXPECT_EQ(v8.Card().GetSetting(SETTING_GPU_CLOCK)->Current, 2100);
  v8.Card().SetClocks(190000, 900, 95000, 0);
  EXPECT_EQ(v8.Card().GetSetting(SETTING_GPU_CLOCK)->Current, 1900);
  EXPECT_EQ(v8.Card().Setting(SETTING_MEMORY_CLOCK)->Current, 950);
  EXPECT_EQ(v8.Card().GetSetting(SETTING_COUNT), nullptr);

  Discovery v7(kOd7);
  EXPECT_EQ(v7.Card().GetSetting(SETTING_GPU_CLOCK)->Current, 1500);
  v7.Card().SetPowerLimit(85, 20);
  EXPECT_EQ(v7.Card().GetSetting(SETTING_POWER_LIMIT)->Current, 20);
  EXPECT_EQ(v7.Card().Setting(SETTING_TEMPERATURE_LIMIT)->Current, 85);
  EXPECT_EQ(v7.Card().GetSetting(-1), nullptr);
}

TEST(OverdriveTest, InvalidAdapterDoesNothing) {
  Discovery d("card bus=1 od=8\nhide ADL2_Adapter_AdapterInfo_Get\n");  // no table entry for it
  ASSERT_EQ(d.builder->AllAdapters().size(), 1u);
  IVideoAdapter& card = *d.builder->AllAdapters()[0];
  EXPECT_FALSE(card.Valid());
  d.folder.ClearLog();
  EXPECT_FALSE(card.SetPerformanceOC());
  EXPECT_FALSE(card.SetFanSpeed(50));
  EXPECT_FALSE(card.SetClocks(1, 1, 1, 1));
  EXPECT_FALSE(card.ReadSensors());
  std::uint8_t data[4] = {};
  EXPECT_FALSE(card.I2CWrite(0x6C, 0, data, 4, 1));
  EXPECT_EQ(d.folder.Log(), "");
}

}  // namespace
