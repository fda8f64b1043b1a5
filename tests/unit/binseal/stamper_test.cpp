#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image_stamp.h"
#include "platform/text.h"
#include "stamper.h"
#include "temp_folder.h"

namespace binseal {
namespace {

namespace fs = std::filesystem;

// Records every message with the output it went to ('W' wide, 'N' narrow)
// and lets a test replace the input reads and the allocation.
class RecordingStamper : public Stamper {
 public:
  std::vector<std::pair<char, std::string>> messages;
  // Total bytes all reads together deliver (a file that shrinks meanwhile).
  std::size_t readLimit = SIZE_MAX;
  // Total bytes the output takes before writes fail (a full disk).
  std::size_t writeLimit = SIZE_MAX;
  bool failAllocation = false;
  std::size_t delivered = 0;
  std::size_t written = 0;

 protected:
  void WriteWide(const std::wstring& text) override {
    messages.emplace_back('W', platform::WideToMultiByte(text));
  }
  void WriteNarrow(const std::string& text) override { messages.emplace_back('N', text); }
  std::size_t ReadInput(std::FILE* file, std::uint8_t* buffer, std::size_t size) override {
    std::size_t want = std::min(size, readLimit - std::min(readLimit, delivered));
    std::size_t got = Stamper::ReadInput(file, buffer, want);
    delivered += got;
    return got;
  }
  std::size_t WriteOutput(std::FILE* out, const std::uint8_t* data, std::size_t size) override {
    std::size_t n = Stamper::WriteOutput(out, data, std::min(size, writeLimit - std::min(writeLimit, written)));
    written += n;
    return n;
  }
  std::uint8_t* AllocateBuffer(std::size_t size) override {
    return failAllocation ? nullptr : Stamper::AllocateBuffer(size);
  }
};

class BinsealStamperTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = temp_.path(); }

  fs::path MakeFile(const std::string& name, const std::vector<std::uint8_t>& data) {
    fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    return path;
  }

  int Run(RecordingStamper& stamper, const fs::path& input, const std::wstring& target) {
    std::vector<std::wstring> args = {L"BINSEAL", input.wstring(), target};
    std::vector<wchar_t*> argv;
    for (std::wstring& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return stamper.Run(static_cast<int>(args.size()), argv.data());
  }

  testing_support::TempFolder temp_;
  fs::path folder_;
};

using Messages = std::vector<std::pair<char, std::string>>;

TEST_F(BinsealStamperTest, SuccessfulRunPrintsWideAndNarrowMessagesInOrder) {
  fs::path input = MakeFile("image.bin", std::vector<std::uint8_t>(300, 0xFF));
  RecordingStamper stamper;

  EXPECT_EQ(Run(stamper, input, L"0x200"), 0);

  const Messages expected = {{'W', "FileSize: 300\n"},
                             {'N', "File(ansi) " + input.string() + "\n"},
                             {'W', "Target size: 512 (200), 0 kbyte\n"},
                             {'N', "Checksum: 2AD4\n"}};
  EXPECT_EQ(stamper.messages, expected);
  EXPECT_EQ(fs::file_size(input.string() + ".cksum"), 512u);
}

TEST_F(BinsealStamperTest, ImageLargerThanTheBufferIsStampedWhole) {
  // Several buffers of data, a partial one, and padding over several buffers.
  const std::size_t fileSize = 2 * 1024 * 1024 + 12345;
  const std::uint32_t target = 5 * 1024 * 1024;
  static_assert(2 * 1024 * 1024 >= 2 * kChunkSize, "the image must span several buffers");
  // Bytes from a fixed generator (its sequence is the same everywhere): no
  // run of whole buffers at either end sums like the whole image, so a sum
  // that lost some buffers (restarted per buffer, or stopped early) differs.
  std::vector<std::uint8_t> data(fileSize);
  std::mt19937 generator(24);
  std::uint16_t whole = 0;
  std::vector<std::uint16_t> heads;  // heads[n]: sum of buffers 0 to n
  for (std::size_t i = 0; i < fileSize; ++i) {
    if (i > 0 && i % kChunkSize == 0) heads.push_back(whole);
    data[i] = static_cast<std::uint8_t>(generator());
    whole = static_cast<std::uint16_t>(whole + data[i]);
  }
  for (std::size_t n = 0; n < heads.size(); ++n) {
    // A sum that starts at buffer n + 1, or ends before it, must differ.
    ASSERT_NE(heads[n], 0) << "buffer " << n + 1;
    ASSERT_NE(heads[n], whole) << "buffer " << n + 1;
  }
  ASSERT_EQ(whole, 0xE4DE);
  fs::path input = MakeFile("image.bin", data);
  RecordingStamper stamper;

  EXPECT_EQ(Run(stamper, input, std::to_wstring(target)), 0);
  ASSERT_FALSE(stamper.messages.empty());
  EXPECT_EQ(stamper.messages.back(), (std::pair<char, std::string>{'N', "Checksum: E4DE\n"}));

  // The data, zero padding, then length 0x203039 and byte sum 0xE4DE.
  std::vector<std::uint8_t> expected(data);
  expected.resize(target - 8, 0);
  for (std::uint8_t b : {0x39, 0x30, 0x20, 0x00, 0xDE, 0xE4, 0x00, 0x00}) expected.push_back(b);
  std::ifstream in(input.string() + ".cksum", std::ios::binary);
  std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(written == expected) << "output of " << written.size() << " bytes differs";
}

// Names in the test folder, sorted: shows what a run left behind.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BinsealStamperTest, FailedRunKeepsTheEarlierOutputAndLeavesNothingElse) {
  fs::path input = MakeFile("image.bin", std::vector<std::uint8_t>(1000, 0x11));
  const std::string output = input.string() + ".cksum";
  const Messages info = {{'W', "FileSize: 1000\n"},
                         {'N', "File(ansi) " + input.string() + "\n"},
                         {'W', "Target size: 1024 (400), 1 kbyte\n"}};
  const std::pair<char, std::string> checksum{'N', "Checksum: 4268\n"};
  const Messages writeFailed = {{'N', "file:" + output + "\n"}, {'W', "Write failed!\n"}};
  struct Case {
    const char* name;
    std::size_t readLimit;
    std::size_t writeLimit;
    Messages after;  // what follows the information lines
  };
  const Case cases[] = {
      {"input shrinks", 999, SIZE_MAX, {{'W', "file read error\n"}}},
      {"disk full in the data", SIZE_MAX, 10, writeFailed},
      {"disk full in the padding", SIZE_MAX, 1010, {checksum, writeFailed[0], writeFailed[1]}},
      {"disk full at the trailer", SIZE_MAX, 1020, {checksum, writeFailed[0], writeFailed[1]}},
  };
  for (const Case& c : cases) {
    std::ofstream(output, std::ios::binary) << "earlier";
    RecordingStamper stamper;
    stamper.readLimit = c.readLimit;
    stamper.writeLimit = c.writeLimit;
    EXPECT_EQ(Run(stamper, input, L"1024"), 1) << c.name;
    Messages expected = info;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(stamper.messages, expected) << c.name;
    std::ifstream earlier(output, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), std::istreambuf_iterator<char>()), "earlier")
        << c.name;
    EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"image.bin", "image.bin.cksum"})) << c.name;
  }
}

TEST_F(BinsealStamperTest, AllocationFailureIsAnErrorAndWritesNothing) {
  fs::path input = MakeFile("image.bin", std::vector<std::uint8_t>(16, 0x22));
  RecordingStamper stamper;
  stamper.failAllocation = true;

  EXPECT_EQ(Run(stamper, input, L"0xFFFFFFFF"), 1);

  const Messages expected = {{'W', "FileSize: 16\n"},
                             {'N', "File(ansi) " + input.string() + "\n"},
                             {'W', "Target size: 4294967295 (FFFFFFFF), 4194303 kbyte\n"},
                             {'W', "not enough memory\n"}};
  EXPECT_EQ(stamper.messages, expected);
  EXPECT_FALSE(fs::exists(input.string() + ".cksum"));
}

}  // namespace
}  // namespace binseal
