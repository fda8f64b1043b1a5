// The cost of recording one raw report exchange (a 65-byte write and its
// 65-byte reply, as the lighting commands make them): the same exchanges
// through the in-process controller model, bare and through the recording
// decorator writing to a file, taken in turns. Prints the median per
// exchange of each and the difference, and the recording's bytes per exchange.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/controller_model.h"
#include "controller/fake_hid.h"
#include "platform/files.h"
#include "platform/recording.h"

namespace {

using Clock = std::chrono::steady_clock;

double Exchanges(platform::Hid& hid, int count) {
  std::vector<platform::HidDeviceInfo> devices;
  hid.Enumerate(devices);
  auto handle = hid.Open("fake0", true, true);
  std::uint8_t report[65] = {0x00, 0x10, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x50, 0xFF};
  std::uint8_t reply[65];
  std::size_t moved = 0;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    report[3] = static_cast<std::uint8_t>(i & 7);
    handle->Write(report, sizeof report, &moved, 500);
    handle->Read(reply, sizeof reply, &moved, 500);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  sim::ControllerModel model;
  sim::FakeHid fake;
  fake.AddDevice("fake0", 0x0416, 0x5020, model);
  char folder[] = "/tmp/tlv-recording-bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  std::vector<double> bare, recorded;
  long long bytes = 0;
  for (int round = 0; round < 15; ++round) {
    bare.push_back(Exchanges(fake, count));
    const std::string path = std::string(folder) + "/run" + std::to_string(round) + ".jsonl";
    auto recording = platform::Recording::Start(path, platform::RecordLine("header"));
    if (!recording) return 1;
    auto hid = platform::MakeRecordingHid(fake, *recording);
    recorded.push_back(Exchanges(*hid, count));
    recording->Close();
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      bytes = std::ftell(f);
      std::fclose(f);
    }
    platform::RemoveFile(path);
  }
  ::rmdir(folder);
  std::sort(bare.begin(), bare.end());
  std::sort(recorded.begin(), recorded.end());
  const double b = bare[bare.size() / 2], r = recorded[recorded.size() / 2];
  std::printf("exchanges per round %d, 15 rounds, medians per exchange (write + read):\n", count);
  std::printf("  bare %.2f us, recorded %.2f us, recording costs %.2f us per exchange\n", b, r, r - b);
  std::printf("  recording: %.0f bytes per exchange (two lines)\n", static_cast<double>(bytes) / count);
  return 0;
}
