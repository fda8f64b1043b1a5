// Drives CUartIO on a real COM port (under wine: a COM name mapped to a
// pseudo-terminal whose other side the native test plays as the device) and
// prints one line per step. Packets are 64 bytes; byte 0 tells the device
// what to do (see serial_wine_test.cpp).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "transport/uart_io.h"

namespace {

void Fill(std::uint8_t* packet, std::uint8_t tag) {
  for (int i = 0; i < 64; ++i) packet[i] = static_cast<std::uint8_t>(tag + i);
}

// Writes packet `tag`, reads an answer of 64 bytes within limitMs, and says
// whether it is the device's answer to that packet (tag + 0x80).
void Exchange(CUartIO& uart, std::uint8_t tag, std::uint32_t limitMs) {
  std::uint8_t packet[64];
  Fill(packet, tag);
  std::uint32_t count = 99;
  const bool written = uart.Write(packet, 64, &count, 5000);
  std::printf("write %u %d %u\n", tag, written ? 1 : 0, count);
  std::uint8_t answer[64];
  std::memset(answer, 0, sizeof answer);
  count = 99;
  const int result = uart.Read(answer, 64, &count, limitMs);
  std::uint8_t expected[64];
  Fill(expected, static_cast<std::uint8_t>(tag + 0x80));
  const bool match = count == 64 && std::memcmp(answer, expected, 64) == 0;
  std::printf("read %u %d %u %s\n", tag, result, count, match ? "answer" : "other");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: uart_wine_helper COMn\n");
    return 2;
  }
  CUartIO uart;
  std::printf("open %d\n", uart.Open(argv[1]) ? 1 : 0);
  std::printf("reopen %d\n", uart.Open(argv[1]) ? 1 : 0);
  Exchange(uart, 1, 5000);  // answered at once
  Exchange(uart, 2, 500);   // a short answer: the time limit comes first
  Exchange(uart, 3, 5000);  // answered, then stale bytes follow
  ::Sleep(300);
  Exchange(uart, 4, 5000);  // the stale bytes are purged before the write
  uart.Close();
  std::printf("open missing %d\n", uart.Open("COM255") ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
