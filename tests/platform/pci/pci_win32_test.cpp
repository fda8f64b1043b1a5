#include "platform/pci.h"

#include <gtest/gtest.h>

namespace {

// A port instruction would fault here: the read is refused instead.
TEST(PciWin32Test, NtFamilyRefusesPortReads) {
  EXPECT_EQ(platform::ReadPciConfigDirect(0, 0, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(platform::ReadPciConfigDirect(3, 0, 0, 0x2C), 0xFFFFFFFFu);
}

}  // namespace
