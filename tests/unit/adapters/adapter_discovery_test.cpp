// Adapter discovery over the stand-in's cards: which adapter objects and
// cards it keeps, the card sections it records, and the setting ranges the
// adapters read.
#include "adapters/video_adapter_builder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "discovery_fixture.h"

namespace {

using adltest::Discovery;
using adltest::PciRead;

TEST(AdapterDiscoveryTest, CardsFromLogicalAdapters) {
  struct Case {
    const char* name;
    const char* scenario;
    std::size_t all;
    std::vector<int> cardIndices;  // display-library index of each distinct card
    std::vector<std::string> keys;  // [Adapters] values in order
  } cases[] = {
      {"four logical adapters of one card", "card bus=3 udid=X logical=4\n", 4, {0}, {"3_X"}},
      {"interleaved A, B, A", "card bus=3 udid=A\ncard bus=5 udid=B\nadapter 0\n", 3, {0, 1, 2},
       {"3_A", "5_B", "3_A"}},
      {"same bus, other function", "card bus=3 udid=A\ncard bus=3 function=1 udid=B\n", 2, {0, 1}, {"3_A", "3_B"}},
      {"versions 7 and 8, others left out", "card bus=1 udid=S od=7\ncard bus=2 od=6\ncard bus=4 udid=T od=0\n",
       1, {0}, {"1_S"}},
      {"no capable adapter", "card bus=2 od=5\n", 0, {}, {}},
      {"no adapters at all", "", 0, {}, {}},
      {"no overdrive caps call", "card bus=1\nhide ADL2_Overdrive_Caps\n", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Discovery d(c.scenario);
    EXPECT_EQ(d.builder->AllAdapters().size(), c.all);
    std::vector<int> indices;
    for (IVideoAdapter* card : d.builder->Adapters()) indices.push_back(card->AdapterIndex());
    EXPECT_EQ(indices, c.cardIndices);
    std::vector<std::string> keys;
    for (const auto& [position, key] : d.config->AdapterList()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(d.builder->Ready(), !c.cardIndices.empty());
    EXPECT_EQ(d.builder->SelectedIndex(), c.cardIndices.empty() ? -1 : 0);
    EXPECT_EQ(d.builder->CurrentAdapter(), c.cardIndices.empty() ? nullptr : d.builder->Adapters()[0]);
    if (c.keys.empty()) {
      EXPECT_EQ(d.Ini().find("[Adapters]"), std::string::npos);
    }
  }
}

TEST(AdapterDiscoveryTest, SelectStaysInRange) {
  Discovery d("card bus=3 udid=A\ncard bus=5 udid=B\n");
  ASSERT_EQ(d.builder->Adapters().size(), 2u);
  EXPECT_TRUE(d.builder->Select(1));
  EXPECT_EQ(d.builder->CurrentAdapter()->AdapterKey(), "5_B");
  EXPECT_FALSE(d.builder->Select(2));
  EXPECT_FALSE(d.builder->Select(-1));
  EXPECT_EQ(d.builder->SelectedIndex(), 1);
}

TEST(AdapterDiscoveryTest, AdapterIdentity) {
  Discovery d("card bus=3 device=2 function=1 udid=X name=\"Card X\"\n");
  ASSERT_EQ(d.builder->Adapters().size(), 1u);
  const IVideoAdapter& card = *d.builder->Adapters()[0];
  EXPECT_TRUE(card.Valid());
  EXPECT_EQ(card.AdapterKey(), "3_X");
  EXPECT_EQ(card.AdapterName(), "Card X");
  EXPECT_EQ(card.PciIdentity(), 0x73101F4Cu);
  EXPECT_EQ(card.PciSubsystem(), 0x24011F4Cu);
  EXPECT_EQ(d.reads, (std::vector<PciRead>{{3, 2, 1, 0}, {3, 2, 1, 0x2C}}));
}

// Texts the library leaves unterminated stay inside their fields.
TEST(AdapterDiscoveryTest, FullLengthTextsStayInTheirFields) {
  const std::string udid(300, 'U');
  Discovery d("card bus=3 udid=" + udid + "\n");
  ASSERT_EQ(d.builder->Adapters().size(), 1u);
  EXPECT_EQ(d.builder->Adapters()[0]->UDID(), std::string(255, 'U'));
}

TEST(AdapterDiscoveryTest, NewCardSectionGetsTheDefaults) {
  Discovery d("card bus=3 udid=X od=8\nod8 index=0 min=500 max=2600 default=2050\nod8 index=9 min=-20 max=20 "
              "default=4\nod8 index=12 min=25 max=105 default=95\n");
  const TCfgAdapterSetting* s = d.config->FindAdapter("3_X");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->UserGpuClock, 2050);
  EXPECT_EQ(s->UserGpuVoltage, 750);  // index 3 of the stand-in's defaults
  EXPECT_EQ(s->UserMemClock, 875);
  EXPECT_EQ(s->UserMemVoltage, 750);
  EXPECT_EQ(s->FanMode, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s->PowerLimit[k], 4);
    EXPECT_EQ(s->TempLimit[k], 95);
  }
  EXPECT_NE(d.Ini().find("\nUserGpuClock=2050"), std::string::npos) << d.Ini();
}

TEST(AdapterDiscoveryTest, FilledSectionIsKept) {
  Discovery d("card bus=3 udid=X\n", "[3_X]\nBus=3\nUDID=X\nAdapterName=Old\nUserGpuClock=0x10\nFanMode=2\n");
  const TCfgAdapterSetting* s = d.config->FindAdapter("3_X");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->UserGpuClock, 16);
  EXPECT_EQ(s->UserMemClock, -1);
  EXPECT_EQ(s->FanMode, 2);
  EXPECT_EQ(s->AdapterName, "Old");
}

// Defaults the library never gave (a failed capability read) are written as
// "never filled", not as whatever a not-a-number turns into.
TEST(AdapterDiscoveryTest, UnreadDefaultsAreWrittenAsMinusOne) {
  Discovery d("card bus=3 udid=X od=7\nfail ADL2_OverdriveN_CapabilitiesX2_Get\n");
  const TCfgAdapterSetting* s = d.config->FindAdapter("3_X");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->UserGpuClock, -1);
  EXPECT_EQ(s->PowerLimit[0], -1);
  EXPECT_EQ(s->FanMode, 0);
  EXPECT_TRUE(std::isnan(d.builder->Adapters()[0]->Setting(SETTING_GPU_CLOCK)->Default));
}

TEST(AdapterDiscoveryTest, TruncateToIntRefusesWhatDoesNotFit) {
  EXPECT_EQ(TruncateToInt(1039.99), 1039);
  EXPECT_EQ(TruncateToInt(-15.7), -15);
  EXPECT_EQ(TruncateToInt(std::nan("")), -1);
  EXPECT_EQ(TruncateToInt(1e10, 7), 7);
  EXPECT_EQ(TruncateToInt(-1e10), -1);
  EXPECT_EQ(TruncateToInt(HUGE_VAL), -1);
}

struct RangeRow {
  int id;
  double def, minimum, maximum;
  int supported;
};

void ExpectRanges(const IVideoAdapter& adapter, const std::vector<RangeRow>& rows) {
  for (const RangeRow& row : rows) {
    SCOPED_TRACE(row.id);
    const ADL_ODRange* r = adapter.Setting(row.id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Default, row.def);
    EXPECT_EQ(r->Minimum, row.minimum);
    EXPECT_EQ(r->Maximum, row.maximum);
    EXPECT_EQ(r->Supported, row.supported);
  }
}

TEST(AdapterDiscoveryTest, Overdrive8RangesWidenToTheirDefaults) {
  Discovery d(
      "card bus=1 od=8\n"
      "od8 index=0 min=500 max=1000 default=1200\n"   // maximum below the default
      "od8 index=8 min=900 max=1100 default=875\n"    // minimum above the default
      "od8 index=3 min=700 max=1200 default=800\n"
      "od8 index=10 min=0 max=100 default=30\n"
      "od8 index=12 min=25 max=105 default=90\n"
      "od8 index=9 min=-20 max=20 default=0\n");
  ASSERT_EQ(d.builder->Adapters().size(), 1u);
  ExpectRanges(*d.builder->Adapters()[0], {{0, 1200, 500, 1200, 1},
                                           {1, 875, 875, 1100, 1},
                                           {2, 800, 700, 1200, 1},
                                           {3, 800, 700, 1200, 0},
                                           {4, 30, 0, 100, 1},
                                           {5, 90, 25, 105, 1},
                                           {6, 0, -20, 20, 1},
                                           {7, 90, 25, 105, 0}});
  // Without the list call the fixed record is read instead.
  Discovery fixed("card bus=1 od=8\nod8 index=0 min=1 max=2 default=2\nhide ADL2_Overdrive8_Init_SettingX2_Get\n");
  ExpectRanges(*fixed.builder->Adapters()[0], {{0, 2, 1, 2, 1}});
}

TEST(AdapterDiscoveryTest, Overdrive7RangesFromCapabilitiesAndTopLevels) {
  Discovery d(
      "card bus=1 od=7\n"
      "od7 levels=4 engine=30000/750,100000/800,150000/900 memory=30000/700,80000/850 thermal=2\n"
      "od7 enginerange=30000:200000:100:150000 memoryrange=30000:120000:100:100000 vddc=750:1200:5:900\n"
      "od7 fanspeed=0:3000:1:1800 fantemp=25:95:1:75 power=-50:50:1:0 powertemp=60:95:1:90\n");
  ASSERT_EQ(d.builder->Adapters().size(), 1u);
  auto* adapter = dynamic_cast<TOD7VideoAdapter*>(d.builder->Adapters()[0]);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->EngineLevelCount(), 3);
  EXPECT_EQ(adapter->MemoryLevelCount(), 2);
  EXPECT_EQ(adapter->ThermalControllerCount(), 2u);
  ExpectRanges(*adapter, {{0, 1500, 300, 2000, 1},
                          {1, 800, 300, 1200, 1},
                          {2, 900, 750, 1200, 1},
                          {3, 850, 750, 1200, 1},
                          {4, 1800, 0, 3000, 1},
                          {5, 75, 25, 95, 1},
                          {6, 0, -50, 50, 1},
                          {7, 90, 60, 95, 1}});
}

// The capabilities' level count only sizes the level buffers: with no level,
// or more than the old 256, the clocks are still read, the thermal controllers
// walked and every range filled; only the clock and voltage defaults need a
// counted level. A count whose buffer cannot be described is refused.
TEST(AdapterDiscoveryTest, Overdrive7LevelCountOnlySizesTheLevelBuffers) {
  const std::string ranges = "od7 power=-50:50:1:5 powertemp=60:95:1:90 fanspeed=0:3000:1:1800 thermal=2\n";
  const double nan = std::nan("");
  struct Case {
    const char* name;
    const char* levels;
    bool readsLevels;
    int engine, memory;
    std::size_t thermal;
    double gpuClock, gpuVoltage, power;
    int userGpuClock, powerLimit, tempLimit;
  } cases[] = {
      {"no levels", "od7 levels=0\n", true, 0, 0, 2, nan, nan, 5, -1, 5, 90},
      {"300 levels", "od7 levels=300 engine=30000/750,100000/800,150000/900 memory=30000/700,80000/850\n", true, 3,
       2, 2, 1500, 900, 5, 1500, 5, 90},
      {"negative count", "od7 levels=-1\n", false, 0, 0, 0, nan, nan, nan, -1, -1, -1},
      {"buffer beyond an int", "od7 levels=134217728\n", false, 0, 0, 0, nan, nan, nan, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Discovery d("card bus=1 udid=S od=7\n" + ranges + c.levels);
    ASSERT_EQ(d.builder->Adapters().size(), 1u);
    auto* adapter = dynamic_cast<TOD7VideoAdapter*>(d.builder->Adapters()[0]);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(d.folder.Log().find("ADL2_OverdriveN_MemoryClocksX2_Get adapter=0 result=0") != std::string::npos,
              c.readsLevels);
    EXPECT_EQ(adapter->EngineLevelCount(), c.engine);
    EXPECT_EQ(adapter->MemoryLevelCount(), c.memory);
    EXPECT_EQ(adapter->ThermalControllerCount(), c.thermal);
    auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
    EXPECT_PRED2(same, c.gpuClock, adapter->Setting(SETTING_GPU_CLOCK)->Default);
    EXPECT_PRED2(same, c.gpuVoltage, adapter->Setting(SETTING_GPU_VOLTAGE)->Default);
    EXPECT_PRED2(same, c.power, adapter->Setting(SETTING_POWER_LIMIT)->Default);
    const TCfgAdapterSetting* s = d.config->FindAdapter("1_S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->UserGpuClock, c.userGpuClock);
    EXPECT_EQ(s->PowerLimit[0], c.powerLimit);
    EXPECT_EQ(s->TempLimit[2], c.tempLimit);
  }
}

}  // namespace
