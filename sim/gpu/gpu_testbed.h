// Simulated graphics cards for programs that read the kernel graphics
// driver's sysfs and talk I2C through /dev/i2c-N: a umockdev testbed with the
// cards' PCI devices (identity, PCI configuration, overdrive files), their
// hwmon folders and I2C buses, and /dev/i2c-N nodes whose I2C_FUNCS,
// I2C_SLAVE and I2C_RDWR requests are answered here, by the lighting
// controller model on the buses that carry one.
//
// Code that should see the cards runs under the umockdev preload library
// with ChildEnvironment() (see sim/testbed/testbed_environment.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/controller_model.h"

namespace sim::gpu {

struct SimBus {
  int number = 0;    // i2c-N
  std::string name;  // the adapter name the driver gives it
  ControllerModel* controller = nullptr;  // answers at kControllerAddress; not owned
};

struct SimCard {
  std::string address = "0000:03:00.0";
  std::uint16_t vendorId = 0x1002, deviceId = 0x73BF, subsystemVendorId = 0x1DA2, subsystemId = 0xE439;
  std::uint8_t revision = 0xC1;
  int overdrive = 8;  // 8: pp_od_clk_voltage (when the generation has it) and power levels; 7: power levels only; 0: neither
  std::string generation = "navi2x";  // whose files the card shows: see Generations()
  bool hwmon = true;
  // Runtime-suspended: power/runtime_status says so, and reads of the clock
  // tables, gpu_busy_percent and hwmon fail with EPERM, as the kernel's do
  // while the card sleeps.
  bool asleep = false;
  std::vector<SimBus> buses;
};

// How the simulated buses misbehave, for every node.
struct BusFaults {
  bool noDevNodes = false;   // i2c-dev not loaded: the buses show in sysfs only
  int timeoutMs = 0;         // every transfer waits this long, then times out
  int vanishAfter = 0;       // the nodes disappear after this many transfers (0: never)
  int rebindAfter = 0;       // after this many transfers the cards' bus numbers belong to another adapter
  int interruptAt = 0;       // this transfer goes out, but its caller sees EINTR (0: none)
  // -1: nodes that answer. Otherwise each node is a plain root-owned file
  // with these permission bits and the testbed opens for other users, so a
  // program run as one of them meets a node it may not open.
  int nodeMode = -1;
};

inline constexpr int kControllerAddress = 0x36;

class GpuTestbed {
 public:
  GpuTestbed();
  ~GpuTestbed();
  GpuTestbed(const GpuTestbed&) = delete;
  GpuTestbed& operator=(const GpuTestbed&) = delete;

  bool Valid() const;
  std::string RootDir() const;

  void SetFaults(const BusFaults& faults);  // before AddCard
  // Adds the card with its hwmon folder, buses and nodes; false (with a
  // message on standard error) when umockdev refuses.
  bool AddCard(const SimCard& card);
  // Adds what a umockdev-record file holds (a real card's sysfs folder, its
  // hwmon and I2C adapters, /dev/i2c-N nodes) and answers every recorded
  // /dev/i2c-N here, with the controller on the numbers given.
  bool AddRecording(const std::string& file, const std::map<int, ControllerModel*>& controllers);

  // One line per transfer, flushed at once; null stops logging.
  void SetLog(std::FILE* file);
  // Copies from to to when the first transfer arrives (what the program
  // wrote before it first used a bus).
  void SnapshotAtFirstTransfer(const std::string& from, const std::string& to);
  int TransferCount() const;

  std::map<std::string, std::string> ChildEnvironment() const;

  struct Impl;

 private:
  bool AttachNode(int number, ControllerModel* controller, const std::string& adapterPath);
  std::unique_ptr<Impl> impl_;
};

// The generations a card can be, and each one's PCI device ID.
std::vector<std::pair<std::string, std::uint16_t>> Generations();

// The default card: 0000:03:00.0 with a display bus, the OEM bus carrying
// controller, and the power-management bus.
SimCard DefaultCard(ControllerModel* controller);

}  // namespace sim::gpu
