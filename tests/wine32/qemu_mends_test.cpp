// The preload library scripts/wine32-run puts into every emulated wine
// process, against the qemu-i386 faults it mends: each probe trips one fault
// the way wine does, fails with the library's part for that fault left out,
// and passes with the whole library.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

namespace {

using testing_support::RunProgram;
using testing_support::RunResult;

RunResult Probe(const std::string& probe, const std::string& partsOff) {
  std::map<std::string, std::string> env{{"LD_PRELOAD", std::string(WINE32_BASE) + "/mends/$LIB/libtlvqemumends.so"}};
  if (!partsOff.empty()) env["TLV_QEMU_MENDS_OFF"] = partsOff;
  return RunProgram({"/usr/bin/qemu-i386-static", "-L", "/", QEMU_FAULT_PROBE, probe}, {std::string(), env});
}

TEST(QemuMends, EachPartMendsItsFault) {
  ASSERT_EQ(RunProgram({WINE32_RUN, "--setup"}).exitCode, 0) << "the runner could not build its library";
  struct Fault {
    const char* probe;
    const char* symptom;  // what the probe reports with the part left out
  } faults[] = {
      {"mmap", "mmap: a range in use gave another area"},
      {"trap", "trap: a page fault arrived with trap number -1\n"},
      // Eight threads, each of them and the main thread checking its own
      // storage after a signal; the newest thread's storage is the one left.
      {"gs", " threads saw another thread's storage\n"},
      {"fs", " threads saw another thread's storage\n"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.probe);
    // The thread faults depend on timing only a little; a few rounds each.
    for (int round = 0; round < 3; ++round) {
      const RunResult mended = Probe(f.probe, "");
      EXPECT_EQ(mended.exitCode, 0) << mended.out << mended.err;
      EXPECT_EQ(mended.out, "ok\n");
      EXPECT_EQ(mended.err, "");

      const RunResult broken = Probe(f.probe, f.probe);
      EXPECT_EQ(broken.exitCode, 1) << broken.out << broken.err;
      EXPECT_NE(broken.out.find(f.symptom), std::string::npos) << broken.out;
    }
  }
}

// Native programs that inherit the variable (the wine server) load the empty
// 64-bit build quietly.
TEST(QemuMends, NativeProgramsLoadTheEmptyBuild) {
  ASSERT_EQ(RunProgram({WINE32_RUN, "--setup"}).exitCode, 0);
  const RunResult r =
      RunProgram({"/bin/sh", "-c", "echo fine"},
                 {std::string(), {{"LD_PRELOAD", std::string(WINE32_BASE) + "/mends/$LIB/libtlvqemumends.so"}}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "fine\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
