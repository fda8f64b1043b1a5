// The real BINSEAL program in a temporary folder: exact standard output,
// exit codes and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsage =
    "Usage:\n"
    "    BINSEAL.exe [file] [target size]\n";

// 1000 bytes whose byte sum (0x1EDEC) wraps past 16 bits to 0xEDEC.
std::string Pattern1000() {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  return data;
}

std::string Le32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// The expected output file: the input, zero padding, length, 16-bit sum.
std::string Stamped(const std::string& input, std::uint32_t target, std::uint16_t sum) {
  std::string image = input;
  image.resize(target - 8, '\0');
  return image + Le32(static_cast<std::uint32_t>(input.size())) + Le32(sum);
}

class BinsealE2e : public testing::TestWithParam<std::string> {
 protected:
  bool UnderWine() const { return testing_support::IsWindowsProgram(GetParam()); }

  // BINSEAL writes nothing to standard error unless a test says otherwise.
  testing_support::RunResult Run(const std::vector<std::string>& args, const std::string& err = std::string()) {
    // A fixed locale: the 8-bit code page (UTF-8 natively, wine's 1252) is part of the expected bytes.
    testing_support::RunResult result =
        testing_support::RunProgram(testing_support::ProgramCommand(GetParam(), args),
                                    {folder_.path(), {{"LC_ALL", "C.UTF-8"}}});
    if (UnderWine()) result.out = testing_support::NormalizeNewlines(result.out);  // text-mode CRLF
    EXPECT_EQ(result.err, err);
    return result;
  }

  // Names in the folder, sorted: shows what a run created or removed.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  bool Present(const std::string& name) const {
    std::error_code ec;
    return fs::symlink_status(folder_.file(name), ec).type() != fs::file_type::not_found;
  }

  testing_support::TempFolder folder_;
};

TEST_P(BinsealE2e, WrongArgumentCountPrintsUsage) {
  folder_.write("image.bin", Pattern1000());
  const std::vector<std::vector<std::string>> argLists = {{}, {"image.bin"}, {"image.bin", "0x400", "extra"}};
  for (const auto& args : argLists) {
    testing_support::RunResult result = Run(args);
    EXPECT_EQ(result.exitCode, 1) << args.size() << " arguments";
    EXPECT_EQ(result.out, kUsage) << args.size() << " arguments";
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"image.bin"});
}

TEST_P(BinsealE2e, MissingFileOrFolderIsNotAnImage) {
  fs::create_directory(folder_.file("folder.bin"));
  for (const std::string name : {"missing.bin", "folder.bin"}) {
    testing_support::RunResult result = Run({name, "0x400"});
    EXPECT_EQ(result.exitCode, 1) << name;
    EXPECT_EQ(result.out, "file:" + name + "\nNot exist!\n" + kUsage);
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"folder.bin"});
}

TEST_P(BinsealE2e, StampsImage) {
  struct Case {
    std::string input;
    std::string targetText;
    std::uint32_t target;
    std::uint16_t sum;
    std::string out;
  };
  const std::string target1024 = "Target size: 1024 (400), 1 kbyte\n";
  const std::vector<Case> cases = {
      {Pattern1000(), "0x400", 1024, 0xEDEC, "FileSize: 1000\nFile(ansi) image.bin\n" + target1024 + "Checksum: EDEC\n"},
      {Pattern1000(), "0X400", 1024, 0xEDEC, "FileSize: 1000\nFile(ansi) image.bin\n" + target1024 + "Checksum: EDEC\n"},
      {Pattern1000(), "1024", 1024, 0xEDEC, "FileSize: 1000\nFile(ansi) image.bin\n" + target1024 + "Checksum: EDEC\n"},
      // Exactly room for the trailer: it follows the data directly.
      {Pattern1000(), "1008", 1008, 0xEDEC,
       "FileSize: 1000\nFile(ansi) image.bin\nTarget size: 1008 (3F0), 0 kbyte\nChecksum: EDEC\n"},
      // 300 x 0xFF = 76500 wraps to 0x2AD4.
      {std::string(300, '\xFF'), "0x200", 512, 0x2AD4,
       "FileSize: 300\nFile(ansi) image.bin\nTarget size: 512 (200), 0 kbyte\nChecksum: 2AD4\n"},
      // Leading zeros never reach the printed sum.
      {std::string("\x01\x02", 2), "16", 16, 0x3,
       "FileSize: 2\nFile(ansi) image.bin\nTarget size: 16 (10), 0 kbyte\nChecksum: 3\n"},
  };
  for (const Case& c : cases) {
    folder_.write("image.bin", c.input);
    testing_support::RunResult result = Run({"image.bin", c.targetText});
    EXPECT_EQ(result.exitCode, 0) << c.targetText;
    EXPECT_EQ(result.out, c.out) << c.targetText;
    EXPECT_EQ(testing_support::ReadFile(folder_.file("image.bin.cksum")), Stamped(c.input, c.target, c.sum)) << c.targetText;
    EXPECT_EQ(testing_support::ReadFile(folder_.file("image.bin")), c.input) << "the input is never changed";
  }
}

TEST_P(BinsealE2e, RefusesTargetWithoutRoomForImageAndTrailer) {
  folder_.write("image.bin", Pattern1000());
  // 400 is decimal; abc and a bare prefix read as 0; 0x3EF is 1007.
  for (const std::string target : {"1007", "400", "abc", "0x", "0x3EF", "7", "0"}) {
    testing_support::RunResult result = Run({"image.bin", target});
    EXPECT_EQ(result.exitCode, 1) << target;
    EXPECT_EQ(result.out, "file size too large\n") << target;
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"image.bin"});
}

TEST_P(BinsealE2e, EmptyFilePrintsInformationAndWritesNothing) {
  folder_.write("empty.bin", "");
  testing_support::RunResult result = Run({"empty.bin", "0x400"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "FileSize: 0\nFile(ansi) empty.bin\nTarget size: 1024 (400), 1 kbyte\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"empty.bin"});
}

TEST_P(BinsealE2e, OverwritesExistingOutput) {
  folder_.write("image.bin", Pattern1000());
  folder_.write("image.bin.cksum", std::string(5000, 'x'));
  testing_support::RunResult result = Run({"image.bin", "0x400"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(testing_support::ReadFile(folder_.file("image.bin.cksum")), Stamped(Pattern1000(), 1024, 0xEDEC));
}

TEST_P(BinsealE2e, RefusesInputsBeyondThe32BitLength) {
  // Sparse files: sizes that wrap a 32-bit "size + 8", or that a 32-bit
  // length would truncate to something small.
  for (std::uint64_t size : {0xFFFFFFFCull, 0x100000000ull, 0x100000004ull}) {
    folder_.write("huge.bin", "");
    fs::resize_file(folder_.file("huge.bin"), size);
    for (const std::string target : {"0x400", "0xFFFFFFFF"}) {
      testing_support::RunResult result = Run({"huge.bin", target});
      EXPECT_EQ(result.exitCode, 1) << size << " in " << target;
      EXPECT_EQ(result.out, "file size too large\n") << size << " in " << target;
    }
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"huge.bin"});
}

TEST_P(BinsealE2e, PathMustLeaveRoomForTheSuffixIn520Bytes) {
  // A relative path as typed: two folders of 200 characters, then the file.
  const std::string dirs = std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
  fs::create_directories(folder_.file(dirs));
  auto pathOfLength = [&](std::size_t length) { return dirs + std::string(length - dirs.size() - 4, 'c') + ".bin"; };

  // 513 bytes + ".cksum" + terminator fills the buffer exactly.
  const std::string longest = pathOfLength(513);
  folder_.write(longest, Pattern1000());
  testing_support::RunResult result = Run({longest, "0x400"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "FileSize: 1000\nFile(ansi) " + longest + "\nTarget size: 1024 (400), 1 kbyte\nChecksum: EDEC\n");
  EXPECT_EQ(testing_support::ReadFile(folder_.file(longest + ".cksum")), Stamped(Pattern1000(), 1024, 0xEDEC));

  for (std::size_t length : {514u, 519u, 520u, 600u}) {
    const std::string path = pathOfLength(length);
    folder_.write(path, Pattern1000());
    result = Run({path, "0x400"});
    EXPECT_EQ(result.exitCode, 1) << length;
    EXPECT_EQ(result.out, "file name too long\n") << length;
    EXPECT_FALSE(Present(path + ".cksum")) << length;
  }
}

TEST_P(BinsealE2e, NonAsciiFileName) {
  // The 8-bit path is the system code page: UTF-8 here, 1252 under wine.
  const std::string name = "pr\xC3\xBC" "fbild-\xC2\xB5.bin";  // prüfbild-µ.bin
  const std::string ansi = UnderWine() ? "pr\xFC" "fbild-\xB5.bin" : name;
  folder_.write(name, Pattern1000());

  testing_support::RunResult result = Run({name, "0x400"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "FileSize: 1000\nFile(ansi) " + ansi + "\nTarget size: 1024 (400), 1 kbyte\nChecksum: EDEC\n");
  EXPECT_EQ(testing_support::ReadFile(folder_.file(name + ".cksum")), Stamped(Pattern1000(), 1024, 0xEDEC));

  const std::string missing = "pr\xC3\xBC" "fbild-\xC3\xB6.bin";  // prüfbild-ö.bin
  result = Run({missing, "0x400"});
  EXPECT_EQ(result.exitCode, 1);
  const std::string missingAnsi = UnderWine() ? "pr\xFC" "fbild-\xF6.bin" : missing;
  EXPECT_EQ(result.out, "file:" + missingAnsi + "\nNot exist!\n" + kUsage);
}

TEST_P(BinsealE2e, NameThatIsNotTextInTheCodePage) {
  if (UnderWine()) {
    // Cyrillic has no place in code page 1252: the wide name opens, the 8-bit one cannot exist.
    const std::string name = "\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB7.bin";  // образ.bin
    folder_.write(name, Pattern1000());
    testing_support::RunResult result = Run({name, "0x400"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "file name cannot be converted\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{name});
    return;
  }
  // Linux names are bytes: one that is not UTF-8 still names its file, and
  // only the printed lines show the odd byte, as '?'.
  const std::string name = "bad\xFF.bin";
  folder_.write(name, Pattern1000());
  testing_support::RunResult result = Run({name, "0x400"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "FileSize: 1000\nFile(ansi) bad?.bin\nTarget size: 1024 (400), 1 kbyte\nChecksum: EDEC\n");
  EXPECT_EQ(testing_support::ReadFile(folder_.file(name + ".cksum")), Stamped(Pattern1000(), 1024, 0xEDEC));

  result = Run({"gone\xFE.bin", "0x400"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "file:gone?.bin\nNot exist!\n" + kUsage);

  result = Run({name, "0x400", "\xFF"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, kUsage);
  EXPECT_EQ(Listing(), (std::vector<std::string>{name, name + ".cksum"}));
}

TEST_P(BinsealE2e, OutputThatCannotBeCreatedIsAnError) {
  folder_.write("image.bin", Pattern1000());
  fs::create_directory(folder_.file("image.bin.cksum"));
  testing_support::RunResult result = Run({"image.bin", "0x400"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "FileSize: 1000\nFile(ansi) image.bin\nTarget size: 1024 (400), 1 kbyte\nChecksum: EDEC\n"
            "file:image.bin.cksum\nWrite failed!\n");
  EXPECT_TRUE(fs::is_directory(folder_.file("image.bin.cksum")));
  EXPECT_TRUE(fs::is_empty(folder_.file("image.bin.cksum")));
}

// Linux only: a file size limit set by the shell.
class BinsealNativeE2e : public BinsealE2e {};

TEST_P(BinsealNativeE2e, FailedWriteKeepsTheEarlierOutput) {
  // A file size limit of 512 bytes: the write of the image fails part way
  // (the shell ignores the limit's signal, so the write just fails).
  folder_.write("image.bin", Pattern1000());
  folder_.write("image.bin.cksum", "earlier");
  testing_support::RunResult result = testing_support::RunProgram(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", GetParam(), "image.bin", "0x400"},
      {folder_.path(), {{"LC_ALL", "C.UTF-8"}}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "FileSize: 1000\nFile(ansi) image.bin\nTarget size: 1024 (400), 1 kbyte\n"
            "file:image.bin.cksum\nWrite failed!\n");
  EXPECT_EQ(testing_support::ReadFile(folder_.file("image.bin.cksum")), "earlier");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"image.bin", "image.bin.cksum"}));
}

// Test names say where the program runs, not its path.
std::string ProgramName(const testing::TestParamInfo<std::string>& info) {
  return testing_support::IsWindowsProgram(info.param) ? "exe" : "native";
}

INSTANTIATE_TEST_SUITE_P(Native, BinsealE2e, testing::Values(std::string(BINSEAL_NATIVE_PROGRAM)), ProgramName);
INSTANTIATE_TEST_SUITE_P(Native, BinsealNativeE2e, testing::Values(std::string(BINSEAL_NATIVE_PROGRAM)), ProgramName);
#ifdef BINSEAL_WINDOWS_PROGRAM
INSTANTIATE_TEST_SUITE_P(Wine, BinsealE2e, testing::Values(std::string(BINSEAL_WINDOWS_PROGRAM)), ProgramName);
#endif

}  // namespace
