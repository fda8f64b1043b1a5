#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "stamper.h"

namespace binseal {
namespace {

namespace fs = std::filesystem;

// Records every message with the output it went to ('W' wide, 'N' narrow)
// and lets a test replace the input read and the allocation.
class RecordingStamper : public Stamper {
 public:
  std::vector<std::pair<char, std::string>> messages;
  // Bytes the read leaves out at the end (a file that shrank meanwhile).
  std::size_t readShortBy = 0;
  bool failAllocation = false;

 protected:
  void WriteWide(const std::wstring& text) override {
    messages.emplace_back('W', platform::WideToMultiByte(text));
  }
  void WriteNarrow(const std::string& text) override { messages.emplace_back('N', text); }
  std::size_t ReadInput(std::FILE* file, std::uint8_t* buffer, std::size_t size) override {
    std::size_t want = size > readShortBy ? size - readShortBy : 0;
    return Stamper::ReadInput(file, buffer, want);
  }
  std::uint8_t* AllocateImage(std::size_t size) override {
    return failAllocation ? nullptr : Stamper::AllocateImage(size);
  }
};

class BinsealStamperTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    folder_ = fs::temp_directory_path() / ("binseal-unit-" + std::to_string(seed()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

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

TEST_F(BinsealStamperTest, ShortReadIsAnErrorAndWritesNothing) {
  fs::path input = MakeFile("image.bin", std::vector<std::uint8_t>(1000, 0x11));
  for (std::size_t shortBy : {std::size_t{1}, std::size_t{1000}}) {
    RecordingStamper stamper;
    stamper.readShortBy = shortBy;
    EXPECT_EQ(Run(stamper, input, L"1024"), 1) << shortBy;
    ASSERT_FALSE(stamper.messages.empty());
    EXPECT_EQ(stamper.messages.back(), (std::pair<char, std::string>{'W', "file read error\n"}));
    EXPECT_EQ(stamper.messages.size(), 4u);  // the three information lines came first
    EXPECT_FALSE(fs::exists(input.string() + ".cksum"));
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
