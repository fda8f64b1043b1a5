// CUartIO's results from the port's outcomes, through a scripted port.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "transport/uart_io.h"

namespace {

// How the port's outcomes become results, through a scripted port: 1 for a
// read complete at once or at the last moment, 3 within the limit, 0 for a
// failure; a write the port took only in part is a failure.
class ScriptedPort final : public platform::SerialPort {
 public:
  platform::SerialRead outcome = platform::SerialRead::Failed;
  std::size_t taken = 64;
  int purges = 0;
  std::vector<std::uint32_t> limits;  // of every write and read, in order
  void Purge() override { ++purges; }
  bool Write(const std::uint8_t*, std::size_t, std::size_t* written, std::uint32_t timeoutMs) override {
    limits.push_back(timeoutMs);
    if (written) *written = taken;
    return taken == 64;
  }
  platform::SerialRead Read(std::uint8_t*, std::size_t, std::size_t* got, std::uint32_t timeoutMs) override {
    limits.push_back(timeoutMs);
    if (got) *got = outcome == platform::SerialRead::Failed ? 0 : 7;
    return outcome;
  }
};

class ScriptedSerial final : public platform::Serial {
 public:
  ScriptedPort* last = nullptr;
  platform::SerialSettings settings;
  std::unique_ptr<platform::SerialPort> Open(const std::string&, const platform::SerialSettings& s) override {
    settings = s;
    auto port = std::make_unique<ScriptedPort>();
    last = port.get();
    return port;
  }
};

TEST(UartIOResults, OutcomesAndSettings) {
  ScriptedSerial serial;
  platform::ScopedSerialOverride override_(serial);
  CUartIO uart;
  ASSERT_TRUE(uart.Open("COM3"));
  EXPECT_EQ(serial.settings.baudRate, 115200u);
  EXPECT_EQ(serial.settings.readTotalTimeoutMs, 20000u);
  EXPECT_EQ(serial.settings.inputQueue, 1024u);
  EXPECT_EQ(serial.settings.outputQueue, 128u);

  const struct {
    platform::SerialRead outcome;
    int result;
  } reads[] = {{platform::SerialRead::AtOnce, 1},
               {platform::SerialRead::WithinLimit, 3},
               {platform::SerialRead::AtLastMoment, 1},
               {platform::SerialRead::Failed, 0}};
  std::uint8_t buf[64] = {};
  for (const auto& r : reads) {
    serial.last->outcome = r.outcome;
    std::uint32_t count = 99;
    EXPECT_EQ(uart.Read(buf, 64, &count, 5000), r.result);
    EXPECT_EQ(count, r.result ? 7u : 0u);
  }

  std::uint32_t count = 0;
  EXPECT_TRUE(uart.Write(buf, 64, &count, 4000));
  serial.last->taken = 60;
  EXPECT_FALSE(uart.Write(buf, 64, &count, 3000));
  EXPECT_EQ(count, 60u);
  EXPECT_EQ(serial.last->purges, 2);  // every write starts on empty queues
  // The caller's time limits reach the port unchanged.
  uart.Read(buf, 64, &count, 250);
  EXPECT_EQ(serial.last->limits, (std::vector<std::uint32_t>{5000, 5000, 5000, 5000, 4000, 3000, 250}));
}

}  // namespace
