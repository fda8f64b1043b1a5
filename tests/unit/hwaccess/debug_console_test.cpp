#include "hwaccess/debug_console.h"

#include <gtest/gtest.h>

#include "hwaccess/rw_config.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(DebugConsoleTest, DisabledConsoleWritesNothing) {
  TDebugConsole console(false);
  CaptureStdout();
  console.WriteTagged("ADL", "loaded", 10);
  console.WriteTagged(L"ADL", L"loaded", 12);
  console.WriteTagged(std::wstring(L"a"), std::wstring(L"b"), 10);
  console.WriteTagged(std::string("a"), std::string("b"), 10);
  EXPECT_EQ(console.SetConsoleColour(12), 7);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(console.IsEnabled());
}

TEST(DebugConsoleTest, EveryCallerGetsTheFirstCallersConsole) {
  TDebugConsole& first = GetDebugConsole(false);
  TDebugConsole& later = GetDebugConsole(true);
  EXPECT_EQ(&first, &later);
  EXPECT_FALSE(later.IsEnabled());
}

#ifndef _WIN32
// On Linux an enabled console writes to standard output (no colours when
// that is not a terminal).
TEST(DebugConsoleTest, EnabledConsoleWritesTaggedLines) {
  TDebugConsole console(true);
  CaptureStdout();
  console.WriteTagged("Load ADL", "OK", 10);
  console.WriteTagged(L"Adapters", L"2", 10);
  console.WriteTagged(std::string("Overdrive"), std::string("none"), 12);
  console.WriteTagged(static_cast<const char*>(nullptr), nullptr, 12);
  EXPECT_EQ(GetCapturedStdout(), "Load ADL ... [OK]\nAdapters ... [2]\nOverdrive ... [none]\n ... []\n");
  EXPECT_EQ(console.SetConsoleColour(0), 7) << "0 sets nothing";
  EXPECT_EQ(console.SetConsoleColour(12), 7);
  EXPECT_EQ(console.SetConsoleColour(14), 12);
  EXPECT_EQ(console.SetConsoleColour(7), 14);
}
#endif

TEST(RwConfigTest, DefaultsAndRelease) {
  TRwConfig& config = GetRwConfig();
  EXPECT_EQ(&config, &GetRwConfig());
  EXPECT_EQ(config.RwCfg.CmdFileName, "CMD.rw");
  EXPECT_EQ(config.RwCfg.DebugFileName, "RwDebug.rw");
  config.RwCfg.CmdFileName = "changed";
  ReleaseRwConfig();
  EXPECT_EQ(GetRwConfig().RwCfg.CmdFileName, "CMD.rw") << "a released configuration starts again from defaults";
  ReleaseRwConfig();
}

}  // namespace
