#include "gpu/gpu_runner.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "controller/controller_options.h"
#include "testbed/run_command.h"


namespace sim::gpu {

const char* const kUsage =
    "Usage: tlv-gpu-sim [card options] [--log FILE] [--snapshot FROM:TO] -- COMMAND [ARGS...]\n"
    "Runs COMMAND with simulated graphics cards in sysfs and /dev/i2c-N (umockdev).\n"
    "Without --card: one card 0000:03:00.0 (overdrive 8) with i2c-5 \"AMDGPU DM i2c hw bus 0\",\n"
    "i2c-9 \"AMDGPU DM i2c OEM bus\" carrying the lighting controller at 0x36, and i2c-12 \"AMDGPU SMU 0\".\n"
    "  --card ADDRESS          a card at the PCI address (0000:BB:DD.F), with no buses yet\n"
    "  --ids VVVV:DDDD:SSSS:TTTT  its vendor, device, subsystem vendor and subsystem IDs (hex)\n"
    "  --gen NAME              the generation whose files the card shows (and its device ID):\n"
    "                          vega10, vega20, navi1x, navi2x (default), navi3x, offset (the newest,\n"
    "                          clock as an offset only), apu (integrated: no memory of its own)\n"
    "  --od 8|7|0              overdrive files: the overdrive table, power levels only, or neither\n"
    "  --asleep                the card is runtime-suspended: reads of its clock tables, busy\n"
    "                          percent and hwmon readings fail with EPERM (a preload in COMMAND)\n"
    "  --no-hwmon              the card has no hwmon folder\n"
    "  --bus N:NAME            an I2C bus i2c-N of the card\n"
    "  --controller N[:OPTS]   the lighting controller on bus N of the card; OPTS as tlv-usb-sim's\n"
    "                          device options (fw=0x112,silent,delay=MS,stale=N,...)\n"
    "  --recording FILE        a card recorded with umockdev-record (see README.md); every\n"
    "                          /dev/i2c-N it holds answers here; --controller N after it\n"
    "  --no-i2c-dev            the buses show in sysfs but have no /dev nodes (i2c-dev not loaded)\n"
    "  --bus-timeout MS        every transfer waits MS milliseconds, then times out\n"
    "  --vanish-after N        the /dev/i2c-N nodes disappear after N transfers\n"
    "  --rebind-after N        after N transfers the cards' bus numbers belong to another adapter\n"
    "  --interrupt N           transfer N goes out, but its caller sees EINTR\n"
    "  --node-mode OCTAL       the nodes' permission bits (the testbed opens for other users)\n"
    "  --log FILE              one line per transfer\n"
    "  --snapshot FROM:TO      copy FROM to TO when the first transfer arrives\n";

namespace {

bool Number(const std::string& text, int& value, int max) {
  std::uint32_t v = 0;
  if (!ParseOptionNumber(text, v) || v > static_cast<std::uint32_t>(max)) return false;
  value = static_cast<int>(v);
  return true;
}

bool ValidAddress(const std::string& s) {
  unsigned d, b, dev, f;
  char tail;
  return s.size() == 12 && std::sscanf(s.c_str(), "%4x:%2x:%2x.%1x%c", &d, &b, &dev, &f, &tail) == 4 && dev < 32 &&
         f < 8;
}

}  // namespace

bool ParseRunnerArgs(const std::vector<std::string>& args, RunnerArgs& out, std::string& error) {
  auto card = [&]() -> CardSetup* {
    if (out.cards.empty()) {
      error = "give --card before the card's options";
      return nullptr;
    }
    return &out.cards.back();
  };
  // Options that describe a card's files, which a recording brings itself.
  auto described = [&]() -> CardSetup* {
    CardSetup* c = card();
    if (c != nullptr && !c->recording.empty()) {
      error = "a recorded card takes only --controller";
      return nullptr;
    }
    return c;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--") {
      out.command.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a == "--help" || a == "-h") {
      out.help = true;
      return true;
    } else if (a == "--card") {
      if (!value(v)) return false;
      if (!ValidAddress(v)) {
        error = "not a PCI address: " + v;
        return false;
      }
      CardSetup setup;
      setup.card.address = v;
      out.cards.push_back(setup);
    } else if (a == "--recording") {
      if (!value(v)) return false;
      CardSetup setup;
      setup.recording = v;
      out.cards.push_back(setup);
    } else if (a == "--gen") {
      CardSetup* c = described();
      if (!c || !value(v)) return false;
      bool known = false;
      for (const auto& [name, deviceId] : Generations()) {
        if (name != v) continue;
        known = true;
        c->card.generation = name;
        c->card.deviceId = deviceId;
      }
      if (!known) {
        error = "no generation " + v;
        return false;
      }
    } else if (a == "--asleep") {
      CardSetup* c = described();
      if (!c) return false;
      c->card.asleep = true;
    } else if (a == "--ids") {
      CardSetup* c = described();
      unsigned ids[4];
      char tail;
      if (!c || !value(v)) return false;
      if (std::sscanf(v.c_str(), "%4x:%4x:%4x:%4x%c", &ids[0], &ids[1], &ids[2], &ids[3], &tail) != 4) {
        error = "not VVVV:DDDD:SSSS:TTTT: " + v;
        return false;
      }
      c->card.vendorId = static_cast<std::uint16_t>(ids[0]);
      c->card.deviceId = static_cast<std::uint16_t>(ids[1]);
      c->card.subsystemVendorId = static_cast<std::uint16_t>(ids[2]);
      c->card.subsystemId = static_cast<std::uint16_t>(ids[3]);
    } else if (a == "--od") {
      CardSetup* c = described();
      if (!c || !value(v)) return false;
      if (v != "8" && v != "7" && v != "0") {
        error = "--od takes 8, 7 or 0";
        return false;
      }
      c->card.overdrive = v[0] - '0';
    } else if (a == "--no-hwmon") {
      CardSetup* c = described();
      if (!c) return false;
      c->card.hwmon = false;
    } else if (a == "--bus") {
      CardSetup* c = described();
      if (!c || !value(v)) return false;
      const std::size_t colon = v.find(':');
      SimBus bus;
      if (colon == std::string::npos || !Number(v.substr(0, colon), bus.number, 1000000) || colon + 1 == v.size() ||
          v.find('\n') != std::string::npos) {
        error = "not N:NAME: " + v;
        return false;
      }
      bus.name = v.substr(colon + 1);
      c->card.buses.push_back(bus);
    } else if (a == "--controller") {
      CardSetup* c = card();
      if (!c || !value(v)) return false;
      const std::size_t colon = v.find(':');
      int number = 0;
      if (!Number(v.substr(0, colon), number, 1000000)) {
        error = "not a bus number: " + v;
        return false;
      }
      c->controllerBuses.push_back(number);
      if (colon != std::string::npos) {
        std::string options = v.substr(colon + 1) + ",";
        for (std::size_t start = 0, comma; (comma = options.find(',', start)) != std::string::npos; start = comma + 1) {
          const std::string option = options.substr(start, comma - start);
          if (!option.empty() && !ApplyControllerOption(option, c->settings, c->faults)) {
            error = "unknown controller option: " + option;
            return false;
          }
        }
      }
    } else if (a == "--no-i2c-dev") {
      out.busFaults.noDevNodes = true;
    } else if (a == "--bus-timeout") {
      if (!value(v) || !Number(v, out.busFaults.timeoutMs, 60000)) {
        error = "--bus-timeout takes milliseconds up to 60000";
        return false;
      }
    } else if (a == "--node-mode") {
      char* end = nullptr;
      if (!value(v) || v.empty() || (out.busFaults.nodeMode = static_cast<int>(std::strtol(v.c_str(), &end, 8)), *end != '\0') ||
          out.busFaults.nodeMode < 0 || out.busFaults.nodeMode > 0777) {
        error = "--node-mode takes octal permission bits (e.g. 600)";
        return false;
      }
    } else if (a == "--rebind-after") {
      if (!value(v) || !Number(v, out.busFaults.rebindAfter, 1000000) || out.busFaults.rebindAfter == 0) {
        error = "--rebind-after takes a count from 1";
        return false;
      }
    } else if (a == "--interrupt") {
      if (!value(v) || !Number(v, out.busFaults.interruptAt, 1000000) || out.busFaults.interruptAt == 0) {
        error = "--interrupt takes a transfer number from 1";
        return false;
      }
    } else if (a == "--vanish-after") {
      if (!value(v) || !Number(v, out.busFaults.vanishAfter, 1000000)) {
        error = "--vanish-after takes a count";
        return false;
      }
    } else if (a == "--log") {
      if (!value(out.logPath)) return false;
    } else if (a == "--snapshot") {
      if (!value(v)) return false;
      const std::size_t colon = v.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) {
        error = "not FROM:TO: " + v;
        return false;
      }
      out.snapshotFrom = v.substr(0, colon);
      out.snapshotTo = v.substr(colon + 1);
    } else {
      error = "unknown option: " + a;
      return false;
    }
  }
  for (const CardSetup& c : out.cards)
    for (int number : c.recording.empty() ? c.controllerBuses : std::vector<int>{}) {
      bool found = false;
      for (const SimBus& b : c.card.buses) found = found || b.number == number;
      if (!found) {
        error = "--controller " + std::to_string(number) + ": the card has no such --bus";
        return false;
      }
    }
  if (out.command.empty()) {
    error = "no command after --";
    return false;
  }
  return true;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

int RunWithCards(const RunnerArgs& args) {
  std::vector<CardSetup> cards = args.cards;
  std::vector<std::unique_ptr<ControllerModel>> models;
  if (cards.empty()) {
    CardSetup setup;
    setup.controllerBuses = {9};
    setup.card = DefaultCard(nullptr);
    cards.push_back(setup);
  }
  GpuTestbed testbed;
  if (!testbed.Valid()) {
    std::fprintf(stderr, "tlv-gpu-sim: cannot make a umockdev testbed\n");
    return kRunnerFailure;
  }
  testbed.SetFaults(args.busFaults);
  for (CardSetup& setup : cards) {
    ControllerSettings settings = setup.settings;
    settings.fieldWidth = 2;  // the GPU I2C framing
    models.push_back(std::make_unique<ControllerModel>(settings));
    models.back()->SetFaults(setup.faults);
    if (!setup.recording.empty()) {
      std::map<int, ControllerModel*> controllers;
      for (int number : setup.controllerBuses) controllers[number] = models.back().get();
      if (!testbed.AddRecording(setup.recording, controllers)) return kRunnerFailure;
      continue;
    }
    for (SimBus& bus : setup.card.buses)
      for (int number : setup.controllerBuses)
        if (bus.number == number) bus.controller = models.back().get();
    if (!testbed.AddCard(setup.card)) return kRunnerFailure;
  }
  std::unique_ptr<std::FILE, FileCloser> log;
  if (!args.logPath.empty()) {
    log.reset(std::fopen(args.logPath.c_str(), "a"));
    if (!log) {
      std::fprintf(stderr, "tlv-gpu-sim: cannot write %s: %s\n", args.logPath.c_str(), std::strerror(errno));
      return kRunnerFailure;
    }
    testbed.SetLog(log.get());
  }
  if (!args.snapshotFrom.empty()) testbed.SnapshotAtFirstTransfer(args.snapshotFrom, args.snapshotTo);

  std::map<std::string, std::string> env = testbed.ChildEnvironment();
  std::string asleep;
  for (const CardSetup& setup : cards)
    if (setup.recording.empty() && setup.card.asleep) asleep += (asleep.empty() ? "" : " ") + setup.card.address;
  if (!asleep.empty()) {
    // Ahead of umockdev's preload, whose read() goes to the C library directly.
    env["LD_PRELOAD"] = std::string(TLV_GPU_SLEEP_PRELOAD) + ":" + env["LD_PRELOAD"];
    env["TLV_SIM_ASLEEP"] = asleep;
  }
  const int code = RunCommand(args.command, env, "tlv-gpu-sim", kRunnerFailure);
  testbed.SetLog(nullptr);
  return code;
}

}  // namespace sim::gpu
