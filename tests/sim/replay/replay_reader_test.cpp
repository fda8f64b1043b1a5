#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "replay/recording_reader.h"
#include "replay/replay_runner.h"
#include "replay/replay_script.h"

namespace {

using sim::replay::ParseRecording;
using sim::replay::Recording;

const std::string kHeader =
    "{\"n\":0,\"t_us\":1,\"ev\":\"header\",\"format\":\"tlvisp-recording\",\"version\":1,\"program\":\"TlvISP\","
    "\"program_version\":\"1.0.3.0\",\"system\":\"linux\",\"bits\":64,\"os\":\"\",\"args\":[\"TlvISP\",\"/I\",\"0\"],"
    "\"start\":\"2026-01-01T00:00:00Z\"}\n";
const std::string kDevices =
    "{\"n\":1,\"t_us\":10,\"ev\":\"hid.enumerate\",\"result\":true,\"devices\":[{\"path\":\"/dev/hidraw0\","
    "\"vid\":\"0416\",\"pid\":\"5020\"}]}\n"
    "{\"n\":2,\"t_us\":20,\"ev\":\"hid.open\",\"path\":\"/dev/hidraw0\",\"read\":true,\"write\":true,"
    "\"result\":true,\"handle\":1}\n";

std::string Write(int n, long t, const std::string& hex) {
  return "{\"n\":" + std::to_string(n) + ",\"t_us\":" + std::to_string(t) +
         ",\"ev\":\"hid.write\",\"handle\":1,\"data\":\"" + hex +
         "\",\"result\":true,\"transferred\":" + std::to_string(hex.size() / 2) +
         ",\"timeout_ms\":500,\"took_us\":5}\n";
}
std::string Read(int n, long t, const std::string& hex) {
  return "{\"n\":" + std::to_string(n) + ",\"t_us\":" + std::to_string(t) +
         ",\"ev\":\"hid.read\",\"handle\":1,\"size\":65,\"data\":\"" + hex +
         "\",\"result\":true,\"transferred\":" + std::to_string(hex.size() / 2) +
         ",\"timeout_ms\":500,\"took_us\":5}\n";
}

TEST(RecordingReader, ReadsWhatTheProgramWrites) {
  const std::string text = kHeader + kDevices + Write(3, 30, "00a1") + Read(4, 3040, "00b2") +
                           "{\"n\":5,\"t_us\":3050,\"ev\":\"console.text\",\"text\":\"caf\\u00e9 \\u001b \xc3\xbf\\n\"}\n"
                           "{\"n\":6,\"t_us\":3060,\"ev\":\"exit\",\"code\":1}\n";
  Recording r;
  std::string error;
  ASSERT_TRUE(ParseRecording(text, r, error)) << error;
  EXPECT_EQ(r.header.args, (std::vector<std::string>{"TlvISP", "/I", "0"}));
  ASSERT_EQ(r.events.size(), 6u);
  EXPECT_EQ(r.events[2].data, (std::vector<std::uint8_t>{0x00, 0xa1}));
  // Bytes above 0x7F come back as the bytes the program wrote.
  EXPECT_EQ(r.events[4].text, "caf\xe9 \x1b \xff\n");
  EXPECT_EQ(r.events[5].value, 1);

  // A display-library call keeps its numbers and bytes by name; its records
  // may be longer than a report.
  const std::string adl = kHeader +
                          "{\"n\":1,\"t_us\":10,\"ev\":\"adl.call\",\"entry\":\"ADL2_Display_WriteAndReadI2C\","
                          "\"line\":1,\"offset\":-2,\"sent\":\"00ff\",\"records\":\"" + std::string(2 * 5000, 'a') +
                          "\",\"result\":0}\n";
  Recording calls;
  ASSERT_TRUE(ParseRecording(adl, calls, error)) << error;
  ASSERT_EQ(calls.events.size(), 1u);
  EXPECT_EQ(calls.events[0].path, "ADL2_Display_WriteAndReadI2C");
  EXPECT_EQ(calls.events[0].numbers, (std::map<std::string, long long>{{"line", 1}, {"offset", -2}, {"result", 0}}));
  EXPECT_EQ(calls.events[0].bytes.at("sent"), (std::vector<std::uint8_t>{0x00, 0xff}));
  EXPECT_EQ(calls.events[0].bytes.at("records").size(), 5000u);

  sim::replay::ReplayScript script;
  ASSERT_TRUE(script.Build(r, false, error)) << error;
  ASSERT_EQ(script.Exchanges().size(), 1u);
  ASSERT_EQ(script.Exchanges()[0].replies.size(), 1u);
  EXPECT_EQ(script.Exchanges()[0].replies[0].delayMs, 3u);  // 3010 us after the request
}

// Every refusal names the line and is one line; nothing is guessed.
TEST(RecordingReader, RefusesWhatTheProgramNeverWrites) {
  const std::string good = kHeader + kDevices;
  const struct {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "line 1: empty"},
      {"truncated line", good + Write(3, 30, "00a1").substr(0, 40), "line 4: truncated"},
      {"unknown version", [&] {
         std::string h = kHeader;
         h.replace(h.find("\"version\":1"), 11, "\"version\":2");
         return h;
       }(), "format version 2"},
      {"not a recording", "{\"n\":0,\"t_us\":0,\"ev\":\"header\",\"format\":\"other\"}\n", "not a TlvISP recording"},
      {"odd hex", good + Write(3, 30, "00a"), "odd number of hex digits"},
      {"not hex", good + Write(3, 30, "00zz"), "is not hex"},
      {"oversized hex", good + Write(3, 30, std::string(2 * 4097, '0')), "too many bytes"},
      {"broken UTF-8", good + "{\"n\":3,\"t_us\":30,\"ev\":\"console.text\",\"text\":\"\xc3(\"}\n", "broken UTF-8"},
      {"overlong UTF-8", good + "{\"n\":3,\"t_us\":30,\"ev\":\"console.text\",\"text\":\"\xc0\xaf\"}\n", "broken UTF-8"},
      {"events out of order", good + Write(4, 30, "00a1"), "event number 4 out of order"},
      {"time backwards", good + Write(3, 5, "00a1"), "time runs backwards"},
      {"after the exit", good + "{\"n\":3,\"t_us\":30,\"ev\":\"exit\",\"code\":0}\n" + Write(4, 40, "00"), "after the exit"},
      {"unknown event", good + "{\"n\":3,\"t_us\":30,\"ev\":\"disk.format\"}\n", "unknown event"},
      // Found by the fuzzer: a name from the file stays on the message's one line.
      {"unknown event with a line end", good + "{\"n\":3,\"t_us\":30,\"ev\":\"hid\\n\"}\n", "unknown event \"hid\\x0a\""},
      {"fraction", good + "{\"n\":3.5,\"t_us\":30}\n", "not a whole number"},
      {"huge number", good + "{\"n\":99999999999999999999,\"t_us\":30}\n", "out of range"},
      {"deep nesting", good + "{\"n\":3,\"t_us\":30,\"ev\":[[[[[[[[1]]]]]]]]}\n", "nested too deep"},
      {"duplicate key", good + "{\"n\":3,\"n\":3,\"t_us\":30}\n", "given twice"},
      {"no header", Write(0, 30, "00"), "not a header"},
      // Events read but not given back are checked all the same.
      {"serial write without its time", good + "{\"n\":3,\"t_us\":30,\"ev\":\"serial.write\",\"handle\":1,"
       "\"data\":\"55\",\"result\":true,\"written\":1,\"timeout_ms\":9}\n", "missing \"took_us\""},
      {"meter reading not true or false", good + "{\"n\":3,\"t_us\":30,\"ev\":\"audio.peak\",\"result\":1,"
       "\"peak_bits\":0,\"peak_ppm\":0}\n", "\"result\" is not true or false"},
      {"control reply not hex", good + "{\"n\":3,\"t_us\":30,\"ev\":\"svc.ioctl\",\"device\":1,\"code\":1,"
       "\"in_size\":0,\"out_size\":2,\"data\":\"0g\",\"result\":true,\"returned\":1,\"error\":0}\n", "is not hex"},
      {"process ID out of range", good + "{\"n\":3,\"t_us\":30,\"ev\":\"process.id\",\"pid\":4294967296}\n",
       "out of range"},
      {"display call with a list", good + "{\"n\":3,\"t_us\":30,\"ev\":\"adl.call\",\"entry\":\"X\",\"a\":[1]}\n",
       "\"a\" is not a number or bytes"},
      {"display call with odd hex", good + "{\"n\":3,\"t_us\":30,\"ev\":\"adl.call\",\"entry\":\"X\",\"sent\":\"0\"}\n",
       "odd number of hex digits"},
      {"display call with an odd name", good + "{\"n\":3,\"t_us\":30,\"ev\":\"adl.call\",\"entry\":\"X\",\"a\\nb\":1}\n",
       "unexpected member \"a\\x0ab\""},
      {"display record too long", good + "{\"n\":3,\"t_us\":30,\"ev\":\"adl.call\",\"entry\":\"X\",\"records\":\"" +
           std::string(2 * 65537, '0') + "\"}\n", "too many bytes"},
  };
  for (const auto& c : cases) {
    Recording r;
    std::string error;
    EXPECT_FALSE(ParseRecording(c.text, r, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
  }
}

TEST(ReplayScript, StrictNamesTheExchangeLooseTakesAnyOrder) {
  const std::string text = kHeader + kDevices + Write(3, 30, "00a1") + Read(4, 40, "00b1") + Write(5, 50, "00a2") +
                           Read(6, 60, "00b2");
  Recording r;
  std::string error;
  ASSERT_TRUE(ParseRecording(text, r, error)) << error;
  const std::uint8_t second[] = {0x00, 0xa2};
  {
    sim::replay::ReplayScript strict;
    ASSERT_TRUE(strict.Build(r, false, error));
    EXPECT_TRUE(strict.Take(0, second, 2).empty());
    ASSERT_TRUE(strict.Failed());
    EXPECT_EQ(strict.Failure(), "exchange 3 (hid.write to 0416:5020): the recording expected 00a1, the run sent 00a2");
  }
  {
    sim::replay::ReplayScript loose;
    ASSERT_TRUE(loose.Build(r, true, error));
    const auto replies = loose.Take(0, second, 2);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, (std::vector<std::uint8_t>{0x00, 0xb2}));
    EXPECT_TRUE(loose.Take(0, second, 2).empty());  // used once only
    EXPECT_TRUE(loose.Failed());
  }
  {
    sim::replay::ReplayScript strict;
    ASSERT_TRUE(strict.Build(r, false, error));
    const std::uint8_t first[] = {0x00, 0xa1};
    EXPECT_EQ(strict.Take(0, first, 2).size(), 1u);
    EXPECT_NE(strict.Unfinished().find("exchange 5"), std::string::npos);
  }
}

TEST(ReplayDiff, ShowsRemovedAndAddedLines) {
  EXPECT_EQ(sim::replay::LineDiff("a\nb\n", "a\nb\n"), "");
  EXPECT_EQ(sim::replay::LineDiff("a\nb\nc\n", "a\nx\nc\n"), "  a\n- b\n+ x\n  c\n");
  EXPECT_EQ(sim::replay::LineDiff("a\n", "a\nb"), "  a\n+ b  (no line end)\n");
}

}  // namespace
