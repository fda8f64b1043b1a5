// Measures, in one run (plus one request from a slow loader device):
//  1. one ISP request round trip (GetFirmwareVersion) against a simulated
//     controller over the real hidraw path (umockdev testbed), and the same
//     over the in-process HID backend;
//  2. the whole information report over the hidraw path: wall time against
//     the sum of the sleeps the protocol mandates.
// Prints figures and ratios. Not a test: nothing here passes or fails.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controller/controller_model.h"
#include "controller/fake_hid.h"
#include "frontend/connect.h"
#include "isp/isp_ld_cmd.h"
#include "platform/clock.h"
#include "support/sleep_tally.h"
#include "platform/hid.h"
#include "testbed/testbed_environment.h"
#include "usb/usb_testbed.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosPerRequest(ISPLdCMD& command, int requests, std::uint32_t expected) {
  for (int i = 0; i < 20; ++i) command.GetFirmwareVersion();  // warm up
  const auto start = Clock::now();
  for (int i = 0; i < requests; ++i) {
    if (command.GetFirmwareVersion() != expected) {
      std::fprintf(stderr, "request %d failed\n", i);
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / requests;
}

}  // namespace

int main(int argc, char** argv) {
  if (!sim::testbed::RestartUnderPreload()) {
    std::fprintf(stderr, "cannot restart under %s\n", sim::testbed::kPreloadLibrary);
    return 1;
  }
  const int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (requests <= 0) {
    std::fprintf(stderr, "usage: isp_bench [requests]\n");
    return 2;
  }

  sim::ControllerModel model;
  const std::uint32_t expected = model.Settings().firmwareVersion;
  constexpr std::uint32_t kDeviceId = 0x04165020;

  // A slow loader: its only answer comes after 4900 ms and carries a wrong
  // packet number, so the request re-reads until its time limit.
  sim::ControllerModel slowLoader;
  sim::Faults slow;
  slow.delayMs = 4900;
  slow.wrongPacketNumber = sim::kAlways;
  slowLoader.SetFaults(slow);

  sim::usb::UsbTestbed testbed;
  if (!testbed.Valid() || testbed.AddDevice({0x0416, 0x5020, false}, model).empty()) {
    std::fprintf(stderr, "cannot build the USB testbed\n");
    return 1;
  }

  double hidrawUs = 0;
  {
    ISPLdCMD command(nullptr);
    command.SetInterface(ISPLdCMD::kTransportUsb, "");
    if (!command.Open(kDeviceId)) {
      std::fprintf(stderr, "cannot open the simulated controller over hidraw\n");
      return 1;
    }
    hidrawUs = MicrosPerRequest(command, requests, expected);
  }

  double fakeUs = 0;
  {
    sim::FakeHid fake;
    fake.AddDevice("/dev/hidraw-bench", 0x0416, 0x5020, model);
    platform::ScopedHidOverride hidOverride(fake);
    ISPLdCMD command(nullptr);
    command.SetInterface(ISPLdCMD::kTransportUsb, "");
    command.Open(kDeviceId);
    fakeUs = MicrosPerRequest(command, requests, expected);
  }

  double slowLoaderMs = 0;
  if (testbed.AddDevice({0x0416, 0xA316, false}, slowLoader).empty()) {
    std::fprintf(stderr, "cannot attach the loader device\n");
    return 1;
  }
  {
    ISPLdCMD command(nullptr);
    command.SetInterface(ISPLdCMD::kTransportUsb, "");
    if (!command.Open(0x0416FFFF) || command.MatchedDevice != ISPLdCMD::kMatchedLoader) {
      std::fprintf(stderr, "cannot open the loader device over hidraw\n");
      return 1;
    }
    const auto start = Clock::now();
    command.GetFirmwareVersion();
    slowLoaderMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  // The report over hidraw, its text sent to /dev/null.
  RunOptions options;
  options.InterfaceIndex = 0;
  options.DeviceIdRequested = true;
  options.DeviceId = kDeviceId;
  std::string adapterName;
  if (!ConnectController(options, adapterName)) {
    std::fprintf(stderr, "connect failed\n");
    return 1;
  }
  SleepTally tally(platform::CurrentClock());
  platform::ScopedClockOverride clockOverride(tally);
  std::fflush(stdout);
  const int savedStdout = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  const auto start = Clock::now();
  PrintInformationReport(options, adapterName);
  std::fflush(stdout);
  const double reportMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  dup2(savedStdout, 1);
  close(devNull);
  close(savedStdout);

  std::printf("ISP request round trip, %d requests\n", requests);
  std::printf("  hidraw (umockdev pty)   %10.1f us\n", hidrawUs);
  std::printf("  in-process HID backend  %10.1f us\n", fakeUs);
  std::printf("  ratio hidraw / in-process %8.1f\n", hidrawUs / fakeUs);
  std::printf("Slow loader over hidraw (late, wrong answer; time limit %u ms)\n", ISPLdCMD::kRequestTimeoutMs);
  std::printf("  request wall time       %10.1f ms\n", slowLoaderMs);
  std::printf("Information report over hidraw\n");
  std::printf("  mandated sleeps         %10llu ms\n", static_cast<unsigned long long>(tally.total));
  std::printf("  wall time               %10.1f ms\n", reportMs);
  std::printf("  beyond the sleeps       %10.1f ms\n", reportMs - static_cast<double>(tally.total));
  std::printf("  ratio wall / sleeps     %10.3f\n", reportMs / static_cast<double>(tally.total));
  return 0;
}
