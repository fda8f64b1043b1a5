#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image_stamp.h"

namespace binseal {
namespace {

TEST(BinsealParseTargetSize, TextForms) {
  struct Case {
    const wchar_t* text;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {L"0x400", 1024},
      {L"0X400", 1024},
      {L"1024", 1024},
      {L"400", 400},            // no prefix: decimal
      {L"0400", 400},           // a leading zero is not octal
      {L"abc", 0},              // no number
      {L"", 0},
      {L"0x", 0},               // prefix alone
      {L"0", 0},
      {L"x10", 0},
      {L"12abc", 12},           // reading stops at the junk
      {L"0x1G", 1},
      {L"0x0x10", 0},
      {L"0xffffffff", 0xFFFFFFFFu},
      {L"4294967295", 0xFFFFFFFFu},
      {L"0x100000000", 0},      // beyond 32 bits: no size, not a wrapped one
      {L"4294967296", 0},
      {L"99999999999999999999999", 0},
      {L"0x000000000000400", 0x400},
      {L" 12", 12},
      {L"+12", 12},
      {L"-5", 0},               // not a size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTargetSize(c.text), c.expected) << "text \"" << testing::PrintToString(std::wstring(c.text)) << "\"";
  }
}

TEST(BinsealByteSum, WrapsModulo65536) {
  for (auto sum : {ByteSum, ByteSumPortable}) {
    std::vector<std::uint8_t> ff(300, 0xFF);
    EXPECT_EQ(sum(ff.data(), ff.size(), 0), 0x2AD4);  // 76500 - 65536
    EXPECT_EQ(sum(ff.data(), 0, 0), 0);
    // Enough bytes to carry past 32 bits would hide nothing: only 16 bits count.
    std::vector<std::uint8_t> many(0x10101, 0x01);
    EXPECT_EQ(sum(many.data(), many.size(), 0), 0x0101);
  }
}

TEST(BinsealByteSum, WideLoopsAgreeWithByteByByteAtAnyLengthAndAlignment) {
  // Lengths around the 8-, 16- and 32-byte steps and the portable loop's
  // fold every 1024 bytes, at every start offset within a vector register;
  // all 0xFF is the largest each lane can take.
  std::vector<std::uint8_t> data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 3));
  const std::vector<std::uint8_t> full(5000, 0xFF);
  for (const std::vector<std::uint8_t>* bytes : std::vector<const std::vector<std::uint8_t>*>{&data, &full}) {
    for (std::size_t offset = 0; offset < 32; ++offset) {
      for (std::size_t size : {0u, 1u, 7u, 8u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 2049u,
                               4000u}) {
        std::uint32_t expected = 0x1234;
        for (std::size_t i = 0; i < size; ++i) expected += (*bytes)[offset + i];
        const std::uint8_t* at = bytes->data() + offset;
        EXPECT_EQ(ByteSum(at, size, 0x1234), static_cast<std::uint16_t>(expected)) << offset << "+" << size;
        EXPECT_EQ(ByteSumPortable(at, size, 0x1234), static_cast<std::uint16_t>(expected)) << offset << "+" << size;
      }
    }
  }
}

TEST(BinsealFitsTarget, NoWrapAtAnySize) {
  struct Case {
    std::uint64_t fileSize;
    std::uint32_t target;
    bool fits;
  };
  const Case cases[] = {
      {1000, 1007, false},
      {1000, 1008, true},
      {1000, 1024, true},
      {0, 8, true},
      {0, 7, false},
      {0, 0, false},
      {0xFFFFFFFCull, 0x400, false},        // + 8 wraps to 4 in 32 bits
      {0xFFFFFFFCull, 0xFFFFFFFFu, false},
      {0xFFFFFFF7ull, 0xFFFFFFFFu, true},
      {0xFFFFFFF8ull, 0xFFFFFFFFu, false},
      {0x100000000ull, 0xFFFFFFFFu, false},  // 4 GiB: no 32-bit length describes it
      {0x100000004ull, 0x400, false},        // truncated to 32 bits it would look like 4
      {UINT64_MAX, 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsTarget(c.fileSize, c.target), c.fits) << c.fileSize << " in " << c.target;
  }
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

TEST(BinsealStampImage, TrailerLayoutWithPadding) {
  const std::vector<std::uint8_t> input = Pattern(1000);
  std::vector<std::uint8_t> image(1024, 0);
  std::copy(input.begin(), input.end(), image.begin());

  std::uint16_t sum = StampImage(image.data(), 1024, 1000);

  EXPECT_EQ(sum, 0xEDEC);  // 0x1EDEC wrapped
  EXPECT_TRUE(std::equal(input.begin(), input.end(), image.begin()));
  for (std::size_t i = 1000; i < 1016; ++i) EXPECT_EQ(image[i], 0) << "padding byte " << i;
  const std::vector<std::uint8_t> trailer(image.begin() + 1016, image.end());
  EXPECT_EQ(trailer, (std::vector<std::uint8_t>{0xE8, 0x03, 0x00, 0x00, 0xEC, 0xED, 0x00, 0x00}));
}

TEST(BinsealStampImage, TrailerDirectlyAfterDataAndSumExcludesIt) {
  std::vector<std::uint8_t> image(1008, 0xFF);  // the trailer area starts non-zero
  std::fill(image.begin() + 300, image.end(), 0);
  std::fill(image.begin() + 1000, image.end(), 0xAA);
  // 300 bytes of 0xFF, then zeros up to 1000: the sum wraps to 0x2AD4.
  std::uint16_t sum = StampImage(image.data(), 1008, 1000);
  EXPECT_EQ(sum, 0x2AD4);
  const std::vector<std::uint8_t> trailer(image.begin() + 1000, image.end());
  EXPECT_EQ(trailer, (std::vector<std::uint8_t>{0xE8, 0x03, 0x00, 0x00, 0xD4, 0x2A, 0x00, 0x00}));
}

}  // namespace
}  // namespace binseal
