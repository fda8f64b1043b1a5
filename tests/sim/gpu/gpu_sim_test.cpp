// The tlv-gpu-sim runner's command line. What commands under it see is
// tested through the display library (tests/linux_display_library,
// tests/e2e/gpu_linux).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu_runner.h"

namespace {

using sim::gpu::ParseRunnerArgs;
using sim::gpu::RunnerArgs;

TEST(GpuSimArgs, RefusesWhatItCannotBuild) {
  const std::vector<std::vector<std::string>> bad = {
      {"--"},                                                          // no command
      {"--bus", "9:x", "--", "true"},                                  // no card yet
      {"--card", "3:00.0", "--", "true"},                              // not a PCI address
      {"--card", "0000:03:00.0", "--od", "6", "--", "true"},
      {"--card", "0000:03:00.0", "--bus", "9", "--", "true"},          // no name
      {"--card", "0000:03:00.0", "--bus", "x:name", "--", "true"},
      {"--card", "0000:03:00.0", "--controller", "9", "--", "true"},   // no such bus
      {"--card", "0000:03:00.0", "--bus", "9:n", "--controller", "9:fw=", "--", "true"},
      {"--card", "0000:03:00.0", "--ids", "1002:73bf", "--", "true"},
      {"--node-mode", "1777", "--", "true"},
      {"--node-mode", "9", "--", "true"},
      {"--bus-timeout", "70000", "--", "true"},
      {"--snapshot", "nocolon", "--", "true"},
      {"--unknown", "--", "true"},
  };
  for (const auto& args : bad) {
    RunnerArgs out;
    std::string error;
    EXPECT_FALSE(ParseRunnerArgs(args, out, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(error.empty());
  }
  RunnerArgs out;
  std::string error;
  ASSERT_TRUE(ParseRunnerArgs({"--card", "0000:0a:00.0", "--ids", "1002:73ff:1002:0e3a", "--od", "7", "--bus",
                               "14:AMDGPU DM i2c OEM bus", "--controller", "14:fw=0x210,silent", "--node-mode", "600",
                               "--", "prog", "--card"},
                              out, error))
      << error;
  ASSERT_EQ(out.cards.size(), 1u);
  EXPECT_EQ(out.cards[0].card.address, "0000:0a:00.0");
  EXPECT_EQ(out.cards[0].card.deviceId, 0x73FF);
  EXPECT_EQ(out.cards[0].card.overdrive, 7);
  EXPECT_EQ(out.cards[0].settings.firmwareVersion, 0x210u);
  EXPECT_EQ(out.busFaults.nodeMode, 0600);
  EXPECT_EQ(out.command, (std::vector<std::string>{"prog", "--card"}));
}

}  // namespace
