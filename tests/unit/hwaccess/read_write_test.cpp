#include "hwaccess/read_write.h"

#include <gtest/gtest.h>

#include "platform/pci.h"

namespace {

// An unrecognised system (Linux reports OsFlags 0) reads configuration space
// directly; offsets past the 256-byte space never leave the program.
TEST(ReadWriteDirectTest, UnrecognisedSystemReadsDirectly) {
  TReadWrite channel(0);
  EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0), platform::ReadPciConfigDirect(0, 0, 0, 0));
  EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0x100), TReadWrite::kReadFailed);
  EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0xFFFF), TReadWrite::kReadFailed);
}

}  // namespace
