#include "common/integer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(IntegerText, ConvertsOrRefusesEachForm) {
  const Case cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"  42", true, 42},
      {"\t7", true, 7},
      {"+5", true, 5},
      {"-5", true, -5},
      {"  -0012", true, -12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$10", true, 16},
      {"x1f", true, 31},
      {"X1F", true, 31},
      {"0x1e", true, 30},
      {"0X1E", true, 30},
      {"0xaBcD", true, 0xABCD},
      {"0x7FFFFFFF", true, 2147483647},
      {"0x80000000", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"0x00000001", true, 1},
      {"0x000000001", false, 0},  // nine digits, even with leading zeros
      {"$123456789", false, 0},
      {"-$10", true, -16},
      {"-0x10", true, -16},
      {"+0x10", true, 16},
      {"-$FFFFFFFF", true, 1},  // the pattern is negated modulo 2^32
      {"-0x80000000", true, INT32_MIN},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"x", false, 0},
      {"--1", false, 0},
      {"- 1", false, 0},
      {"1 ", false, 0},
      {"12a", false, 0},
      {"0x1G", false, 0},
      {"1E", false, 0},
      {"yes", false, 0},
      {"$-1", false, 0},
      {"0$1", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    EXPECT_EQ(StrToIntDef(c.text, -77), c.ok ? c.value : -77) << '"' << c.text << '"';
  }
}

TEST(IntegerText, EmbeddedNulFails) {
  int32_t value = 0;
  EXPECT_FALSE(TryStrToInt(std::string("12\0" "3", 4), value));
}

}  // namespace
