// TADL against the stand-in display library: where it loads from, what it
// binds, and how it survives libraries that lack entry points or adapters.
#include "adapters/adl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "adapters/video_adapter.h"
#include "stand_in.h"

namespace {

using adltest::StandIn;

const char* const kOneCard = "card bus=3 udid=X name=\"Card\"\n";

TEST(TADLTest, ProgramFolderFirstNativeNameBeforeTheOther) {
  const std::string native = platform::SharedLibraryFileName("atiadlxx");
  const std::string other = platform::SharedLibraryFileName("atiadlxy");
  {
    // Only the other name in the folder: it is used, before any system copy.
    StandIn folder(kOneCard, other);
    TADL adl(folder.Folder());
    EXPECT_EQ(adl.LibraryFile(), folder.File(other));
    EXPECT_TRUE(adl.IsReady());
  }
  {
    StandIn folder(kOneCard, native);
    std::filesystem::copy_file(folder.File(native), folder.File(other));
    TADL adl(folder.Folder());
    EXPECT_EQ(adl.LibraryFile(), folder.File(native));
  }
  {
    // Nothing in the folder and nothing on the system: not loaded, nothing bound.
    StandIn folder(kOneCard, "");
    TADL adl(folder.Folder());
    EXPECT_FALSE(adl.Loaded());
    EXPECT_FALSE(adl.IsReady());
    EXPECT_EQ(adl.Api().ADL2_Main_Control_Create, nullptr);
    EXPECT_EQ(adl.AdapterCount(), -1);
  }
}

TEST(TADLTest, CompleteLibraryBindsAllAndReadsTheTable) {
  StandIn folder("card bus=3 udid=X name=\"Card A\" logical=2\ncard bus=5 udid=Y name=\"Card B\"\n");
  TADL adl(folder.Folder());
  ASSERT_TRUE(adl.IsReady());
  EXPECT_EQ(TADL::EntryPointNames().size(), 122u);
  EXPECT_EQ(adl.EntryPointMap().size(), 120u);  // without the two first-generation main-control names
  EXPECT_TRUE(adl.MissingEntryPoints().empty());
  EXPECT_TRUE(adl.I2CComplete());
  EXPECT_TRUE(adl.OD8Complete());
  ASSERT_EQ(adl.AdapterCount(), 3);
  ASSERT_NE(adl.AdapterInfoTable(), nullptr);
  EXPECT_EQ(adl.AdapterInfoTable()[1].iBusNumber, 3);
  EXPECT_EQ(adl.AdapterInfoTable()[2].iBusNumber, 5);
  EXPECT_STREQ(adl.AdapterInfoTable()[2].strAdapterName, "Card B");
}

TEST(TADLTest, MissingEntryPoints) {
  struct Case {
    const char* name;
    const char* hide;
    std::vector<std::string> missing;  // ascending, each once
    bool i2c, od8, table;
  } cases[] = {
      {"every I2C name",
       "hide *I2C*",
       {"ADL2_Display_WriteAndReadI2C", "ADL2_Display_WriteAndReadI2CRev_Get", "ADL2_Overdrive6_ControlI2C",
        "ADL_Display_WriteAndReadI2C", "ADL_Display_WriteAndReadI2CRev_Get"},
       false, true, true},
      {"only the second adapter table call", "hide ADL2_Adapter_AdapterInfoX2_Get",
       {"ADL2_Adapter_AdapterInfoX2_Get"}, true, true, true},
      {"names given out of order and twice",
       "hide ADL2_Overdrive8_Setting_Set ADL2_Adapter_Speed_Get ADL2_New_QueryPMLogData_Get ADL2_Adapter_Speed_Get",
       {"ADL2_Adapter_Speed_Get", "ADL2_New_QueryPMLogData_Get", "ADL2_Overdrive8_Setting_Set"}, true, false, true},
      {"the table call", "hide ADL2_Adapter_AdapterInfo_Get", {"ADL2_Adapter_AdapterInfo_Get"}, true, true, false},
      {"first-generation main control (bound, never listed)", "hide ADL_Main_Control_Create", {}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn folder(std::string(kOneCard) + c.hide + "\n");
    TADL adl(folder.Folder());
    EXPECT_TRUE(adl.IsReady());
    EXPECT_EQ(adl.MissingEntryPoints(), c.missing);
    EXPECT_EQ(adl.I2CComplete(), c.i2c);
    EXPECT_EQ(adl.OD8Complete(), c.od8);
    EXPECT_EQ(adl.AdapterInfoTable() != nullptr, c.table);
    for (const std::string& name : c.missing) EXPECT_EQ(adl.EntryPointMap().at(name), nullptr);
  }
}

TEST(TADLTest, LibraryFaultsLeaveItNotReady) {
  struct Case {
    const char* name;
    const char* scenario;
    int count;
    bool table;
  } cases[] = {
      {"no adapters", "", 0, false},
      {"negative count", "card bus=1\ncount -4\n", -4, false},
      {"context creation fails", "card bus=1\nfail ADL2_Main_Control_Create\n", -1, false},
      {"no context creation", "card bus=1\nhide ADL2_Main_Control_Create\n", -1, false},
      {"no adapter count", "card bus=1\nhide ADL2_Adapter_NumberOfAdapters_Get\n", -1, false},
      {"table read fails", "card bus=1\nfail ADL2_Adapter_AdapterInfo_Get\n", 1, true},
      {"absurd count", "card bus=1\ncount 100000000\n", 100000000, false},
      // The bound holds for the count itself, not only for the table it sizes.
      {"absurd count, no table call", "card bus=1\ncount 2147483647\nhide ADL2_Adapter_AdapterInfo_Get\n",
       2147483647, false},
      {"one past the bound, no table call", "card bus=1\ncount 1025\nhide ADL2_Adapter_AdapterInfo_Get\n", 1025,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn folder(c.scenario);
    TADL adl(folder.Folder());
    EXPECT_TRUE(adl.Loaded());
    EXPECT_FALSE(adl.IsReady());
    EXPECT_EQ(adl.AdapterCount(), c.count);
    EXPECT_EQ(adl.AdapterInfoTable() != nullptr, c.table);
  }
}

// A table shorter than the count it came with: the rest stays zero, and
// nothing reads past what was allocated.
TEST(TADLTest, TableShorterThanTheCount) {
  StandIn folder("card bus=7 udid=X\ncount 3\ntable 1\n");
  TADL adl(folder.Folder());
  ASSERT_TRUE(adl.IsReady());
  ASSERT_EQ(adl.AdapterCount(), 3);
  EXPECT_EQ(adl.AdapterInfoTable()[0].iBusNumber, 7);
  EXPECT_EQ(adl.AdapterInfoTable()[2].iBusNumber, 0);
}

TEST(TADLTest, FinalizeDestroysTheContext) {
  StandIn folder(kOneCard);
  {
    TADL adl(folder.Folder());
    ASSERT_TRUE(adl.IsReady());
  }
  EXPECT_EQ(folder.Lines("ADL2_Main_Control_"),
            "ADL2_Main_Control_Create result=0\nADL2_Main_Control_Destroy result=0\n");
}

}  // namespace
