// An in-process HID backend hosting simulated controllers, for unit tests:
// install it with platform::ScopedHidOverride. Handles call the controller
// model synchronously; its replies queue up as input reports that become
// readable after the model's delay. Time is platform::CurrentClock()'s; a
// read that has to wait passes the time through the waiter (by default
// CurrentClock().Sleep), so a test clock can make waits instant.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller_model.h"
#include "platform/hid.h"

namespace sim {

struct FakeHidStats {
  std::uint32_t opens = 0;   // successful data-handle opens
  std::uint32_t writes = 0;  // write calls (failed ones included)
  std::uint32_t reads = 0;   // read calls (failed ones included)
  // The time limit each write and read call was given, in order.
  std::vector<std::uint32_t> writeLimits;
  std::vector<std::uint32_t> readLimits;
};

class FakeHid : public platform::Hid {
 public:
  FakeHid();
  ~FakeHid() override;
  FakeHid(const FakeHid&) = delete;
  FakeHid& operator=(const FakeHid&) = delete;

  // Hosts model as the HID interface path with the given IDs. The model must
  // outlive every handle opened on it. Devices enumerate in the order added.
  void AddDevice(const std::string& path, std::uint16_t vendorId, std::uint16_t productId, ControllerModel& model);
  void RemoveDevice(const std::string& path);

  // False makes the backend look like a system without its HID library.
  void SetAvailable(bool available);
  // The next count writes to path fail as transfer errors.
  void FailWrites(const std::string& path, std::uint32_t count);
  // Data handles for path cannot be opened (the device still enumerates).
  void FailOpens(const std::string& path, bool fail);
  // Called with the milliseconds a read waits; replaces the default.
  void SetWaiter(std::function<void(std::uint32_t)> waiter);

  FakeHidStats Stats(const std::string& path) const;
  // Input reports queued for path and not read yet.
  std::size_t PendingInput(const std::string& path) const;
  // Drops the input reports queued for path.
  void ClearInput(const std::string& path);

  bool Available() override;
  bool Enumerate(std::vector<platform::HidDeviceInfo>& out) override;
  std::unique_ptr<platform::HidHandle> Open(const std::string& path, bool read, bool write) override;

  struct State;  // shared with the handles

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sim
