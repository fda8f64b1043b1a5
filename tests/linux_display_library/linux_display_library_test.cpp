// The Linux display library's reading of sysfs, hwmon and its settings file,
// on plain fixture folders; its entry points as the program binds them.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <string>

#include "adapters/adl.h"
#include "bus_report.h"
#include "child_process.h"
#include "card_readings.h"
#include "gpu_cards.h"
#include "line_table.h"
#include "overdrive_text.h"
#include "sysfs_fixture.h"
#include "sysfs_text.h"

namespace {

using namespace linuxadl;
using linuxadl_test::FixtureCard;
using linuxadl_test::SysfsFixture;

const char kNewerTable[] =
    "OD_SCLK:\n0: 500Mhz\n1: 2100Mhz\nOD_MCLK:\n1: 1000MHz\n"
    "OD_VDDC_CURVE:\n0: 800MHz @ 707mV\n1: 1450MHz @ 800mV\n2: 2100MHz @ 1150mV\n"
    "OD_RANGE:\nSCLK:     500Mhz       2150Mhz\nMCLK:     674Mhz       1075Mhz\n"
    "VDDC_CURVE_SCLK[0]:     500Mhz       2150Mhz\nVDDC_CURVE_VOLT[0]:     750mV        1200mV\n"
    "VDDC_CURVE_SCLK[1]:     500Mhz       2150Mhz\nVDDC_CURVE_VOLT[1]:     750mV        1200mV\n"
    "VDDC_CURVE_SCLK[2]:     500Mhz       2150Mhz\nVDDC_CURVE_VOLT[2]:     750mV        1200mV\n";

const char kOlderTable[] =
    "OD_SCLK:\n0:        852Mhz        800mV\n1:       1500Mhz       1200mV\n"
    "OD_MCLK:\n0:        167Mhz        800mV\n1:       1500Mhz        950mV\n"
    "OD_RANGE:\nSCLK:     852MHz        2200MHz\nMCLK:     167MHz        1500MHz\nVDDC:     800mV         1200mV\n";

TEST(OverdriveText, TablesOfEachGeneration) {
  const std::optional<OverdriveTable> newer = ParseOverdriveTable(kNewerTable);
  ASSERT_TRUE(newer);
  ASSERT_EQ(newer->sclk.size(), 2u);
  EXPECT_EQ(newer->sclk[1].mhz, 2100);
  ASSERT_EQ(newer->mclk.size(), 1u);
  EXPECT_EQ(newer->mclk[0].index, 1);
  ASSERT_EQ(newer->vddcCurve.size(), 3u);
  EXPECT_EQ(newer->vddcCurve[2].mhz, 2100);
  EXPECT_EQ(newer->vddcCurve[2].mv, 1150);
  EXPECT_EQ(newer->ranges.at("SCLK").high, 2150);
  EXPECT_EQ(newer->ranges.at("VDDC_CURVE_VOLT[1]").low, 750);

  const std::optional<OverdriveTable> older = ParseOverdriveTable(kOlderTable);
  ASSERT_TRUE(older);
  EXPECT_EQ(older->sclk[1].mv, 1200);
  EXPECT_EQ(older->ranges.at("VDDC").high, 1200);

  const std::optional<OverdriveTable> integrated =
      ParseOverdriveTable("OD_SCLK:\n0: 200Mhz\n1: 1400Mhz\nOD_RANGE:\nSCLK: 200MHz 1400MHz\n");
  ASSERT_TRUE(integrated);
  EXPECT_TRUE(integrated->mclk.empty());
}

TEST(OverdriveText, DamagedTablesNeverGiveValues) {
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"", false},
      {"OD_SCLK:\n0: 300Mhz\n", false},                              // no ranges at all
      {"OD_RANGE:\nSCLK: 2000MHz 300MHz\n", false},                   // reversed range
      {"OD_RANGE:\nSCLK: 300MHz 99999999999999MHz\n", false},         // absurd number
      {"OD_RANGE:\nSCLK: 300MHz 2000mV\n", false},                    // units disagree
      {"OD_RANGE:\nSCLK: 3x0MHz 2000MHz\n", false},                   // not a number
      {"OD_RANGE:\nSCLK: 300MHz", false},                             // cut short
      {"OD_SCLK:\n0: 300Mhz 800mV 900mV extra\nOD_RANGE:\nSCLK: 300MHz 2000MHz\n", true},
      {"\xff\xfe\x01garbage\nOD_RANGE:\nSCLK: 300MHz 2000MHz\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<OverdriveTable> t = ParseOverdriveTable(c.text);
    EXPECT_EQ(t.has_value(), c.parses);
    if (t) {
      EXPECT_TRUE(t->sclk.empty());  // the damaged level line is left out
    }
  }
}

TEST(OverdriveText, PowerLevelsWithTheCurrentOneStarred) {
  const std::optional<PowerLevels> l = ParsePowerLevels("0: 300Mhz\n1: 1000Mhz *\n2: 1500Mhz\n3: 2100Mhz\n");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->mhz, (std::vector<int>{300, 1000, 1500, 2100}));
  EXPECT_EQ(l->current, 1);
  EXPECT_FALSE(ParsePowerLevels("nonsense\n"));
  EXPECT_FALSE(ParsePowerLevels(""));
  EXPECT_EQ(ParsePowerLevels("0: 300Mhz\n1: 99999999999Mhz *\n")->current, -1);
}

// The forms the kernel documents besides plain levels: the deep-sleep line of
// an idle clock, and a finely stepped clock's "minimum, now, maximum".
TEST(OverdriveText, DeepSleepAndFinelySteppedClocks) {
  struct Case {
    const char* text;
    std::vector<int> levels;
    int current;
    std::optional<int> now;
  } cases[] = {
      {"S: 19Mhz *\n0: 615Mhz\n1: 800Mhz\n2: 888Mhz\n3: 1000Mhz\n", {615, 800, 888, 1000}, -1, 19},
      {"S: 19Mhz\n0: 615Mhz *\n1: 800Mhz\n", {615, 800}, 0, 615},
      {"0: 500Mhz\n1: 1340Mhz *\n2: 2660Mhz\n", {500, 2660}, -1, 1340},
      {"0: 500Mhz *\n1: 2660Mhz\n", {500, 2660}, 0, 500},
      {"0: 96Mhz\n1: 456Mhz *\n2: 673Mhz\n3: 1000Mhz\n", {96, 456, 673, 1000}, 1, 456},
      {"0: 300Mhz \n1: 1000Mhz \n", {300, 1000}, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<PowerLevels> l = ParsePowerLevels(c.text);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->mhz, c.levels);
    EXPECT_EQ(l->current, c.current);
    EXPECT_EQ(l->currentMhz, c.now);
  }
}

TEST(SysfsText, NumbersAndFiles) {
  EXPECT_EQ(ParseDecimal(" 245000000\n"), 245000000);
  EXPECT_EQ(ParseDecimal("-12"), -12);
  for (const char* bad : {"", "\n", "12a", "1 2", "99999999999999999999", "0x10", "-"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseDecimal(bad));
  }
  EXPECT_EQ(ParseHex("0x1002\n"), 0x1002u);
  EXPECT_EQ(ParseHex("73bf"), 0x73BFu);
  EXPECT_FALSE(ParseHex("0x"));
  EXPECT_FALSE(ParseHex("0x10000000000000000"));

  testing_support::TempFolder folder;
  EXPECT_FALSE(ReadAttribute(folder.file("missing")));
  EXPECT_FALSE(ReadAttribute(folder.path()));  // a folder
  EXPECT_EQ(ReadAttribute(folder.write("empty", "")), std::string());
  EXPECT_FALSE(ReadAttribute(folder.write("huge", std::string(kMaxAttributeBytes + 1, '1'))));
  // A FIFO where an attribute should be: refused at once, no waiting for a writer.
  ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadAttribute(folder.file("fifo")));
}

TEST(GpuCards, OnlyDisplayDevicesOfTheDriverInAddressOrder) {
  SysfsFixture sys;
  FixtureCard second;
  second.address = "0000:0a:00.0";
  sys.Add(second);
  FixtureCard first;
  first.hwmon = false;
  first.buses = {{12, "AMDGPU SMU 0"}, {7, "AMDGPU DM i2c OEM bus"}};
  sys.Add(first);
  FixtureCard otherDriver;
  otherDriver.address = "0000:05:00.0";
  otherDriver.driver = "radeon";
  sys.Add(otherDriver);
  FixtureCard audio;  // the card's own sound function
  audio.address = "0000:03:00.1";
  audio.cls = "0x040300";
  sys.Add(audio);
  FixtureCard noVendor;
  noVendor.address = "0000:06:00.0";
  noVendor.attributes["vendor"] = "not hex\n";
  sys.Add(noVendor);

  const std::vector<GpuCard> cards = FindCards(sys.Root());
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].address, "0000:03:00.0");
  EXPECT_EQ(cards[0].bus, 3);
  EXPECT_EQ(cards[0].deviceId, 0x73BF);
  EXPECT_EQ(cards[0].subsystemVendorId, 0x1DA2);
  EXPECT_EQ(cards[0].hwmonPath, "");
  ASSERT_EQ(cards[0].buses.size(), 2u);
  EXPECT_EQ(cards[0].buses[0].number, 7);
  EXPECT_EQ(cards[0].buses[0].node, "/dev/i2c-7");
  EXPECT_EQ(cards[0].buses[1].name, "AMDGPU SMU 0");
  EXPECT_EQ(cards[1].bus, 10);
  EXPECT_NE(cards[1].hwmonPath.find("/hwmon/hwmon3"), std::string::npos);

  EXPECT_EQ(CardUdid(cards[0]), "PCI_VEN_1002&DEV_73BF&SUBSYS_E4391DA2&REV_C1_0000&03&00&0");
  EXPECT_TRUE(FindCards(sys.Root() + "/nothing").empty());
}

TEST(GpuCards, NameFromThePciIdDatabase) {
  testing_support::TempFolder folder;
  const std::string ids = folder.write("pci.ids",
                                       "# comment\n1000  Other vendor\n\t73bf  Not this one\n"
                                       "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                                       "\t73a5  Navi 21 [Radeon RX 6950 XT]\n"
                                       "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
                                       "\t\t1002 0e3a  Radeon RX 6900 XT\n"
                                       "\t\t1da2 e439  Sapling RX 6800 XT\n"
                                       "\t73ff  Navi 23\n"
                                       "1022  Next vendor\n");
  GpuCard card;
  card.vendorId = 0x1002;
  card.deviceId = 0x73BF;
  card.subsystemVendorId = 0x1DA2;
  card.subsystemId = 0xE439;
  EXPECT_EQ(CardName(card, ids), "Sapling RX 6800 XT");
  card.subsystemId = 0x1111;
  EXPECT_EQ(CardName(card, ids), "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  card.deviceId = 0x1234;
  EXPECT_EQ(CardName(card, ids), "PCI 1002:1234");
  EXPECT_EQ(CardName(card, folder.file("missing")), "PCI 1002:1234");
}

// A bus number worked out earlier names the card's bus only while the
// kernel's adapter of that number still sits under the card, by that name.
TEST(GpuCards, ABusNumberBelongsToTheCardWhileItsAdapterDoes) {
  SysfsFixture sys;
  FixtureCard c;
  sys.Add(c);
  FixtureCard other;
  other.address = "0000:0a:00.0";
  other.buses = {{14, "AMDGPU DM i2c OEM bus"}};
  sys.Add(other);
  const GpuCard card = FindCards(sys.Root()).at(0);
  const I2cBus bus = card.buses.at(1);
  ASSERT_EQ(bus.number, 9);
  const std::string link = sys.Root() + "/sys/bus/i2c/devices/i2c-9";
  std::filesystem::create_directories(sys.Root() + "/sys/bus/i2c/devices");
  EXPECT_FALSE(BusBelongsToCard(card, bus));  // no adapter of that number
  std::filesystem::create_directory_symlink(card.sysPath + "/i2c-9", link);
  EXPECT_TRUE(BusBelongsToCard(card, bus));
  sys.Write(card.sysPath + "/i2c-9/name", "AMDGPU DM i2c hw bus 3\n");
  EXPECT_FALSE(BusBelongsToCard(card, bus));  // renamed: another bus now
  sys.Write(card.sysPath + "/i2c-9/name", "AMDGPU DM i2c OEM bus\n");
  std::filesystem::remove(link);
  std::filesystem::create_directory_symlink(sys.DevicePath("0000:0a:00.0") + "/i2c-14", link);
  EXPECT_FALSE(BusBelongsToCard(card, bus));  // the number went to another card
}

GpuCard CardWithBuses() {
  GpuCard card;
  card.address = "0000:03:00.0";
  card.buses = {{5, "AMDGPU DM i2c hw bus 0", "/dev/i2c-5"},
                {9, "AMDGPU DM i2c OEM bus", "/dev/i2c-9"},
                {12, "AMDGPU SMU 0", "/dev/i2c-12"}};
  return card;
}

TEST(LineTable, DefaultsAndOverrides) {
  const GpuCard card = CardWithBuses();
  GpuCard other = card;
  other.address = "0000:0a:00.0";
  LineTable table = DefaultLineTable();
  EXPECT_EQ(BusForLine(table, card, 1)->number, 9);
  EXPECT_EQ(BusForLine(table, card, 4)->number, 9);
  EXPECT_FALSE(BusForLine(table, card, 2));

  std::vector<std::string> problems;
  ApplySettings("# boards wired otherwise\n"
                "line4 = name:AMDGPU DM i2c hw bus 0\n"
                "[0000:0A:00.0]\n"
                "line1 = i2c-12\n"
                "line4 = none\n"
                "[0000:03:00.0]\n"
                "line1 = i2c-44\n",
                table, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(BusForLine(table, card, 4)->number, 5);
  EXPECT_EQ(BusForLine(table, other, 1)->number, 12);
  EXPECT_FALSE(BusForLine(table, other, 4));
  // A bus number the card does not own is never used, even when named.
  EXPECT_FALSE(BusForLine(table, card, 1));
}

TEST(LineTable, UnusableSettingsAreReportedAndLeaveTheTable) {
  LineTable table = DefaultLineTable();
  std::vector<std::string> problems;
  ApplySettings("line1 = /dev/sda\nline9 = i2c-1\nlinex = i2c-1\nline1\nline4 = i2c--1\npci_ids = relative/path\n"
                "[not a card]\nline1 = i2c-2\n[0000:03:00.0\nline4 = i2c-3\nuse = 3:00.0\n[0000:03:00.0]\nskip = 0000:03:00.0\n"
                "[0000:03:00.1]\nuse = 3:00.0\n",
                table, problems);
  // Settings under a section that names no card belong to none: left out with it.
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "line 1: line1: not a bus (name:<bus name>, i2c-<N> or none)",
                          "line 2: unknown setting",
                          "line 3: unknown setting",
                          "line 4: not a setting (expected name = value)",
                          "line 5: line4: not a bus (name:<bus name>, i2c-<N> or none)",
                          "line 6: pci_ids: needs an absolute path",
                          "line 7: not a card section (expected [0000:03:00.0])",
                          "line 9: not a card section (expected [0000:03:00.0])",
                          "line 13: skip: belongs before the first card section",
                          "line 15: use: belongs before the first card section",
                      }));
  EXPECT_EQ(table.lines.at(1), std::string("name:") + kOemBusName);
  EXPECT_TRUE(table.cards.empty());
  EXPECT_EQ(table.useCard, "");
  EXPECT_TRUE(table.skipCards.empty());
}

// A file that is not a settings file (a root-only file of password hashes
// named by mistake) is never shown back: problems name the line and the
// setting only.
TEST(LineTable, ProblemsNeverQuoteTheFile) {
  LineTable table = DefaultLineTable();
  std::vector<std::string> problems;
  ApplySettings("root:$6$secret1$hash:19000:0:99999:7:::\nsecret3 = x\nline1 = secret4\n[secret2]\n", table, problems);
  ASSERT_EQ(problems.size(), 4u);
  for (const std::string& p : problems) EXPECT_EQ(p.find("secret"), std::string::npos) << p;
}

// Editors' byte-order mark, numbers written with leading zeros, and the
// settings that choose among cards.
TEST(LineTable, ByteOrderMarkLeadingZerosAndCardChoice) {
  LineTable table = DefaultLineTable();
  std::vector<std::string> problems;
  ApplySettings("\xEF\xBB\xBFline1 = i2c-009\nuse = 0000:0A:00.0\nskip = 0000:05:00.0\nskip = 0000:06:00.0\n", table, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(BusForLine(table, CardWithBuses(), 1)->number, 9);
  EXPECT_EQ(table.useCard, "0000:0a:00.0");
  EXPECT_EQ(table.skipCards, (std::vector<std::string>{"0000:05:00.0", "0000:06:00.0"}));
  ApplySettings("use = 3:00.0\n", table, problems);
  EXPECT_EQ(problems, std::vector<std::string>{"line 1: use: not a PCI address (0000:03:00.0)"});
}

// Which card is adapter 0: with no setting, a card that has a bus for the
// program's lines, and a discrete card before one built into the processor.
TEST(LineTable, OrderOfTheCards) {
  auto card = [](const char* address, bool oem, bool integrated) {
    GpuCard c = CardWithBuses();
    c.address = address;
    c.bus = std::stoi(std::string(address).substr(5, 2), nullptr, 16);
    if (!oem) c.buses.erase(c.buses.begin() + 1);
    c.integrated = integrated;
    return c;
  };
  auto order = [](const std::vector<GpuCard>& cards, const LineTable& table) {
    std::string text;
    for (const GpuCard& c : OrderCards(cards, table)) text += c.address.substr(5, 2) + " ";
    return text;
  };
  const GpuCard apu = card("0000:05:00.0", false, true);
  const GpuCard discrete = card("0000:0a:00.0", true, false);
  const GpuCard discreteOldKernel = card("0000:0a:00.0", false, false);
  const GpuCard second = card("0000:0c:00.0", true, false);
  LineTable table = DefaultLineTable();
  EXPECT_EQ(order({apu, discrete}, table), "0a 05 ");
  EXPECT_EQ(order({apu, discreteOldKernel}, table), "0a 05 ");
  EXPECT_EQ(order({apu, discrete, second}, table), "0a 0c 05 ");
  table.useCard = "0000:0c:00.0";
  EXPECT_EQ(order({apu, discrete, second}, table), "0c 0a 05 ");
  table.skipCards = {"0000:0a:00.0", "0000:05:00.0"};
  EXPECT_EQ(order({apu, discrete, second}, table), "0c ");

  // Integrated is what the driver shows: no mem_info_vram_vendor.
  SysfsFixture sys;
  FixtureCard withMemory;
  withMemory.address = "0000:0a:00.0";
  withMemory.attributes["mem_info_vram_vendor"] = "samsung\n";
  withMemory.attributes["power/runtime_status"] = "suspended\n";
  sys.Add(withMemory);
  FixtureCard builtIn;
  builtIn.address = "0000:05:00.0";
  sys.Add(builtIn);
  const std::vector<GpuCard> found = FindCards(sys.Root());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].integrated);
  EXPECT_FALSE(found[1].integrated);
  EXPECT_EQ(found[1].runtimeStatus, "suspended");
}

// As root the bus table comes only from a file root owns and no one else may
// change; a device or FIFO named as the file is refused, never read.
TEST(LineTable, WhichSettingsFilesAreRead) {
  ASSERT_EQ(::geteuid(), 0u) << "needs root, to hand the file to another owner";
  testing_support::TempFolder folder;
  const std::string path = folder.write("atiadlxx.conf", "line1 = i2c-9\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::setenv(kSettingsVariable, path.c_str(), 1), 0);
  EXPECT_EQ(LoadSettings().state, SettingsState::Applied);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(LoadSettings().state, SettingsState::Refused);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const LoadedSettings foreign = LoadSettings();
  EXPECT_EQ(foreign.state, SettingsState::Refused);
  EXPECT_EQ(foreign.table.lines.at(1), std::string("name:") + kOemBusName);
  ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
  for (const std::string& notAFile : {std::string("/dev/zero"), folder.file("fifo")}) {
    ASSERT_EQ(::setenv(kSettingsVariable, notAFile.c_str(), 1), 0);
    EXPECT_EQ(LoadSettings().refusal, "not a regular file") << notAFile;
  }
  ASSERT_EQ(::setenv(kSettingsVariable, folder.file("missing").c_str(), 1), 0);
  EXPECT_EQ(LoadSettings().state, SettingsState::Absent);
  ::unsetenv(kSettingsVariable);
}

TEST(CardReadings, OverdriveEightFromTheNewerTableAndHwmon) {
  SysfsFixture sys;
  FixtureCard c;
  c.attributes["pp_od_clk_voltage"] = kNewerTable;
  c.hwmonAttributes = {{"power1_cap", "250000000\n"}, {"power1_cap_max", "300000000\n"},
                       {"power1_cap_min", "200000000\n"}, {"power1_cap_default", "250000000\n"},
                       {"fan1_min", "0\n"}, {"fan1_max", "3300\n"}};
  sys.Add(c);
  const GpuCard card = FindCards(sys.Root()).at(0);
  EXPECT_EQ(OverdriveVersion(card), 8);
  const std::optional<Od8State> od = ReadOd8(card);
  ASSERT_TRUE(od);
  EXPECT_EQ(od->caps, ADL_OD8_GFXCLK_LIMITS | ADL_OD8_GFXCLK_CURVE | ADL_OD8_UCLK_MAX | ADL_OD8_POWER_LIMIT |
                          ADL_OD8_FAN_SPEED_MIN);
  const ADLOD8SingleInitSetting& clock = od->init[OD8_GFXCLK_FMAX];
  EXPECT_EQ(std::tuple(clock.minValue, clock.maxValue, clock.defaultValue), std::tuple(500, 2150, 2100));
  EXPECT_EQ(od->init[OD8_UCLK_FMAX].defaultValue, 1000);
  EXPECT_EQ(od->init[OD8_GFXCLK_VOLTAGE1].defaultValue, 707);
  EXPECT_EQ(od->init[OD8_GFXCLK_VOLTAGE3].defaultValue, 1150);
  const ADLOD8SingleInitSetting& power = od->init[OD8_POWER_PERCENTAGE];
  EXPECT_EQ(std::tuple(power.minValue, power.maxValue, power.defaultValue), std::tuple(-20, 20, 0));
  EXPECT_EQ(od->current[OD8_GFXCLK_FMAX], 2100);

  // The power limit raised by 10 %.
  sys.Write(card.hwmonPath + "/power1_cap", "275000000\n");
  EXPECT_EQ(ReadOd8(card)->current[OD8_POWER_PERCENTAGE], 10);
}

TEST(CardReadings, OverdriveSevenFromPowerLevelsOnly) {
  SysfsFixture sys;
  FixtureCard c;
  c.attributes["pp_dpm_sclk"] = "0: 300Mhz\n1: 1000Mhz *\n2: 1200Mhz\n3: 1340Mhz\n";
  c.attributes["pp_dpm_mclk"] = "0: 167Mhz\n1: 1750Mhz *\n";
  c.hwmonAttributes = {{"temp1_input", "54000\n"}, {"temp1_crit", "94000\n"}};
  sys.Add(c);
  const GpuCard card = FindCards(sys.Root()).at(0);
  EXPECT_EQ(OverdriveVersion(card), 7);
  EXPECT_FALSE(ReadOd8(card));
  const std::optional<ADLODNCapabilitiesX2> caps = ReadOdnCaps(card);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->iMaximumNumberOfPerformanceLevels, 4);
  EXPECT_EQ(caps->sEngineClockRange.iMin, 30000);
  EXPECT_EQ(caps->sEngineClockRange.iDefault, 134000);
  EXPECT_EQ(caps->sMemoryClockRange.iMax, 175000);
  EXPECT_EQ(caps->powerTuneTemperature.iDefault, 94);
  EXPECT_EQ(ReadOdnLevels(card, false)->size(), 2u);
  EXPECT_EQ(CurrentClock(card, true), 100000);
  EXPECT_FALSE(ReadPowerPercent(card));  // no power attributes
}

// Clocks the kernel's text can carry but no card has: refused before any
// conversion (the levels in 10 kHz overflowed an int).
TEST(CardReadings, AbsurdClocksAreNoClocks) {
  SysfsFixture sys;
  FixtureCard c;
  c.attributes["pp_dpm_sclk"] = "0: 300Mhz\n1: 30000000Mhz *\n";
  c.attributes["pp_dpm_mclk"] = "S: 21474837Mhz *\n0: 96Mhz\n";
  sys.Add(c);
  const GpuCard card = FindCards(sys.Root()).at(0);
  EXPECT_FALSE(CurrentClock(card, true));
  EXPECT_FALSE(CurrentClock(card, false));
  ASSERT_EQ(ReadOdnLevels(card, true)->size(), 1u);
  EXPECT_EQ(ReadOdnCaps(card)->sEngineClockRange.iMax, 30000);
}

TEST(CardReadings, MissingOrDamagedFilesReadAsAbsent) {
  SysfsFixture sys;
  FixtureCard c;
  c.attributes["pp_od_clk_voltage"] = "OD_SCLK:\n0: 300Mhz\n";  // cut before its ranges
  c.attributes["pp_dpm_sclk"] = "";
  c.hwmonAttributes = {{"power1_cap", "lots\n"}, {"power1_cap_max", "300000000\n"},
                       {"temp1_input", "99999999999999999999999\n"}, {"fan1_min", ""}, {"fan1_max", "-5\n"}};
  sys.Add(c);
  const GpuCard card = FindCards(sys.Root()).at(0);
  EXPECT_EQ(OverdriveVersion(card), 0);
  EXPECT_FALSE(ReadPowerPercent(card));
  EXPECT_FALSE(HwmonValue(card, "temp1_input"));
  EXPECT_FALSE(ReadOdnCaps(card));
  sys.Write(card.hwmonPath + "/power1_cap", "99999999999999\n");  // a cap no card has
  EXPECT_FALSE(ReadPowerPercent(card));
  sys.Remove(card.sysPath + "/hwmon");
  EXPECT_FALSE(HwmonValue(card, "power1_cap_max"));
}

TEST(BusReport, ListsBusesPurposesAndTheLineTable) {
  GpuCard card = CardWithBuses();
  card.vendorId = 0x1002;
  card.deviceId = 0x73BF;
  LineTable table = DefaultLineTable();
  table.idsFiles.clear();
  const std::string report = BusReport({card}, table, ReportOptions{});
  EXPECT_EQ(report,
            "Card 0000:03:00.0  1002:73BF  subsystem 0000:0000  PCI 1002:73BF\n"
            "  i2c-5    /dev/i2c-5     AMDGPU DM i2c hw bus 0       display output DDC\n"
            "  i2c-9    /dev/i2c-9     AMDGPU DM i2c OEM bus        board OEM line (lighting, fans)  <- line 1, line 4\n"
            "  i2c-12   /dev/i2c-12    AMDGPU SMU 0                 power management firmware (board EEPROM)\n");
  card.buses.erase(card.buses.begin() + 1);
  EXPECT_NE(BusReport({card}, table, ReportOptions{}).find("  line 1: no bus (name:AMDGPU DM i2c OEM bus; amdgpu registers it from Linux 6.15 on, on boards "
                      "that declare an OEM I2C line)\n"),
            std::string::npos);
  EXPECT_EQ(BusReport({}, table, ReportOptions{}), "No graphics card driven by amdgpu was found.\n");
}

// The probe goes to the buses of the program's lines only, or to the one bus
// named; never to the display or power-management buses unasked.
TEST(BusReport, ProbesOnlyTheLinesBusesOrTheBusNamed) {
  GpuCard card = CardWithBuses();
  card.root = "/nonexistent";  // no node answers: nothing is sent anywhere
  LineTable table = DefaultLineTable();
  table.idsFiles.clear();
  ReportOptions options;
  options.probe = true;
  auto probed = [&] {
    std::string buses;
    std::string last;
    std::istringstream in(BusReport({card}, table, options));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("  i2c-", 0) == 0) last = line.substr(6, line.find(' ', 6) - 6);
      if (line.find("probe 0x36 (write a6 00 01 00 00, read 8 bytes from register 00): ") != std::string::npos)
        buses += last + " ";
    }
    return buses;
  };
  EXPECT_EQ(probed(), "9 ");
  options.onlyBus = 12;
  EXPECT_EQ(probed(), "12 ");
  options.onlyBus = -1;
  table.lines.clear();
  EXPECT_EQ(probed(), "");
}

// Without a card, the library binds completely and reports no adapter.
TEST(EntryPoints, TheWholeSetBindsAndEverySetterRefuses) {
  void* library = ::dlopen(TLV_LINUX_ADL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : TADL::EntryPointNames()) EXPECT_NE(::dlsym(library, name), nullptr) << name;
  for (const char* name : {"ADL2_Overdrive8_Setting_Set", "ADL2_OverdriveN_SystemClocksX2_Set",
                           "ADL2_OverdriveN_MemoryClocksX2_Set", "ADL2_OverdriveN_PowerLimit_Set",
                           "ADL2_OverdriveN_FanControl_Set", "ADL2_Overdrive5_FanSpeed_Set",
                           "ADL2_Overdrive5_FanSpeedToDefault_Set", "ADL2_Overdrive6_FanSpeed_Set"}) {
    auto setter = reinterpret_cast<int (*)(void*, int, void*, void*)>(::dlsym(library, name));
    ASSERT_NE(setter, nullptr) << name;
    EXPECT_EQ(setter(nullptr, 0, nullptr, nullptr), ADL_ERR_NOT_SUPPORTED) << name;
  }
  ::dlclose(library);
}

// Two cards under tlv-gpu-sim, called as a caller of the display library does:
// the records filled, the callback's lists, the refusals (a short table, a
// level record smaller than it claims, an oversized or malformed I2C request,
// a line without a bus, every setter) and the card without hwmon.
TEST(EntryPoints, TwoSimulatedCards) {
  testing_support::TempFolder folder;
  const std::string ids = folder.write("pci.ids", "1002  Vendor\n\t73bf  Test Card\n");
  const std::string settings = folder.write("atiadlxx.conf", "pci_ids = " + ids + "\n");
  ::chmod(settings.c_str(), 0644);  // as root only a file no one else may change is read
  const testing_support::RunResult r = testing_support::RunProgram(
      {TLV_GPU_SIM, "--card", "0000:03:00.0", "--gen", "navi3x", "--bus", "9:AMDGPU DM i2c OEM bus", "--controller",
       "9:fw=0x210", "--card", "0000:0a:00.0", "--od", "7", "--no-hwmon", "--bus", "14:AMDGPU DM i2c hw bus 0", "--",
       ENTRY_POINTS_HELPER, TLV_LINUX_ADL_LIBRARY},
      testing_support::LaunchOptions("", {{"TLV_ADL_CONFIG", settings}}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The first card a Navi 3x: deep sleep is its graphics clock now, and its
  // power is power1_input; the second a Navi 2x with levels only.
  EXPECT_EQ(r.out,
      "create 0\n"
      "count 0 2\n"
      "info-small -4\n"
      "info 0\n"
      "adapter 0 size=1572 bus=3 device=0 function=0 vendor=1002 present=1 udid=PCI_VEN_1002&DEV_744C&SUBSYS_E4391DA2&REV_C1_0000&03&00&0 name=PCI 1002:744C\n"
      "caps 0 1 1 8\n"
      "od8 caps=0x2d count=29 gfx=500..3000/2500 mem=1249 power=0..15/0\n"
      "odn 0 levels=4 engine=50000..250000\n"
      "levels-short -4\n"
      "levels 0 50000 250000 0 0\n"
      "pmlog 0 gfx=19 temp=48 hotspot=61 mem=56 fan=1180 busy=7 power=31\n"
      "vram 0 460\n"
      "set -8\n"
      "i2c write=0 read=0 reply=a7000200\n"
      "i2c-long -3\n"
      "i2c-size -4\n"
      "i2c-null -9\n"
      "i2c-line2 -8\n"
      "i2c-action3 -3\n"
      "i2c-reserved -3 -3\n"
      "adapter 1 size=1572 bus=10 device=0 function=0 vendor=1002 present=1 udid=PCI_VEN_1002&DEV_73BF&SUBSYS_E4391DA2&REV_C1_0000&0A&00&0 name=Test Card\n"
      "caps 0 1 1 7\n"
      "od8 -8\n"
      "odn 0 levels=4 engine=50000..205000\n"
      "levels-short -4\n"
      "levels 0 50000 205000 0 0\n"
      "pmlog 0 gfx=1000 temp=0 hotspot=0 mem=0 fan=0 busy=7 power=0\n"
      "vram 0 460\n"
      "set -8\n"
      "i2c write=-8 read=-8 reply=00010000\n"
      "i2c-long -3\n"
      "i2c-size -4\n"
      "i2c-null -9\n"
      "i2c-line2 -8\n"
      "i2c-action3 -3\n"
      "i2c-reserved -3 -3\n"
      "bad-index -5\n"
      "destroy 0\n");
}

}  // namespace
