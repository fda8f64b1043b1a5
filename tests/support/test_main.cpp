// main of every test program: natively it first moves into private
// namespaces (isolation.h); a test program that cannot does not run at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifndef _WIN32
#include "isolation.h"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  std::string error;
  if (!testing_support::EnterPrivateRunFolders(error)) {
    std::fprintf(stderr, "cannot isolate the test program (%s); tests need root or user namespaces\n",
                 error.c_str());
    return 2;
  }
#endif
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
