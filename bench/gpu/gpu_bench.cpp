// Measures the information report's ISP requests over the GPU I2C transport
// against the stand-in display library loaded in-process (discovery done
// once beforehand): wall time against the sum of the sleeps the protocol
// mandates (20 ms before every I2C write and read, 100 ms after the ROM-state
// request). Prints figures and the ratio. Not a test: nothing passes or fails.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "adapters/adl.h"
#include "adapters/config.h"
#include "adapters/video_adapter_builder.h"
#include "isp/isp_ld_cmd.h"
#include "platform/clock.h"
#include "support/sleep_tally.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int reports = argc > 1 ? std::atoi(argv[1]) : 10;
  const fs::path folder = fs::temp_directory_path() / ("tlv-gpu-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::copy_file(STANDIN_LIBRARY, folder / "libatiadlxx.so", fs::copy_options::overwrite_existing);
  std::ofstream(folder / "adl_scenario.txt") << "card bus=3 name=\"Simulated Graphics Card\"\n";

  const auto discoveryStart = Clock::now();
  TADL adl((folder / "").string());
  TConfig config((folder / "TlvISP.ini").string());
  TVideoAdapterBuilder builder(&adl, &config, [](std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t) {
    return 0xFFFFFFFFu;
  });
  const double discoveryMs = Ms(Clock::now() - discoveryStart);
  if (builder.CurrentAdapter() == nullptr) {
    std::fprintf(stderr, "no card found through the stand-in\n");
    return 1;
  }

  ISPLdCMD command(&builder);
  command.SetInterface(ISPLdCMD::kTransportI2C, std::string());
  command.SetI2CTarget(0, 0x6C, 1);
  SleepTally tally(platform::CurrentClock());
  platform::ScopedClockOverride use(tally);

  const auto start = Clock::now();
  for (int i = 0; i < reports; ++i) {
    command.SyncPacketNumber();
    const bool ok = command.GetFirmwareVersion() != 0 && command.GetFirmwareRelease() != 0 &&
                    command.GetHardwareVersion() != 0 && command.GetFirmwareFeature() != 0 &&
                    command.GetDeviceId() != 0 && command.GetFlashMode() != 0;
    std::uint32_t words[2];
    if (!ok || !command.ReadConfig(words) || !command.GetRomState(words)) {
      std::fprintf(stderr, "report %d: a request failed\n", i);
      return 1;
    }
  }
  const double wallMs = Ms(Clock::now() - start);
  fs::remove_all(folder);

  std::printf("discovery (load, bind, context, adapters, settings file)  %8.2f ms\n", discoveryMs);
  std::printf("reports                                                   %8d\n", reports);
  std::printf("wall time per report                                      %8.2f ms\n", wallMs / reports);
  std::printf("mandated sleeps per report                                %8.2f ms\n",
              static_cast<double>(tally.total) / reports);
  std::printf("wall time / mandated sleeps                               %8.4f  (goal <= 1.03)\n",
              wallMs / static_cast<double>(tally.total));
  return 0;
}
