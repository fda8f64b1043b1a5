// A graphics adapter whose I2C line leads to a simulated controller (2-byte
// fields, 12-byte packets), recording every transfer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "adapters/video_adapter_builder.h"
#include "controller/controller_model.h"

namespace isptest {

struct I2CTransfer {
  bool write = false;
  std::uint8_t address = 0;
  std::uint8_t reg = 0;
  std::vector<std::uint8_t> data;  // written bytes, or the count of a read as its size
  int line = 0;
};

class ModelAdapter : public IVideoAdapter {
 public:
  ModelAdapter(int adapterIndex, sim::ControllerModel* model, const std::string& name = "Simulated Card")
      : IVideoAdapter(nullptr, adapterIndex, PciConfigReader()), model_(model) {
    std::snprintf(ownInfo_.strAdapterName, sizeof(ownInfo_.strAdapterName), "%s", name.c_str());
    info_ = &ownInfo_;
    valid_ = true;
  }

  // The tuning operations are not used here.
  bool Initialize() override { return true; }
  bool Release() override { return true; }
  bool ReadSensors() override { return false; }
  bool SetFanSpeed(int) override { return false; }
  bool SetFanCurve(const int (*)[2], int) override { return false; }
  bool ResetFanSpeed() override { return false; }
  int GetFanMode() override { return 0; }
  ADL_ODRange* GetSetting(int) override { return nullptr; }
  bool SetPowerLimit(int, int) override { return false; }
  bool ResetPowerLimit() override { return false; }
  bool SetClocks(int, int, int, int) override { return false; }
  bool SetPerformanceOC() override { return false; }
  bool SetPerformanceDefault() override { return false; }
  bool SetPerformanceSilent() override { return false; }

  std::vector<I2CTransfer> transfers;
  bool failAll = false;

  bool I2CWrite(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line) override {
    transfers.push_back({true, address, reg, std::vector<std::uint8_t>(data, data + count), line});
    if (failAll) return false;
    if (model_) {
      std::vector<std::uint8_t> packet{reg};
      packet.insert(packet.end(), data, data + count);
      auto replies = model_->HandlePacket(packet.data(), packet.size());
      reply_ = replies.empty() ? std::vector<std::uint8_t>() : replies.back().bytes;
    }
    return true;
  }

  bool I2CRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line) override {
    transfers.push_back({false, address, reg, std::vector<std::uint8_t>(static_cast<std::size_t>(count)), line});
    if (failAll || reply_.empty()) return false;
    for (int i = 0; i < count; ++i) {
      const std::size_t at = reg + static_cast<std::size_t>(i);
      data[i] = at < reply_.size() ? reply_[at] : 0;
    }
    return true;
  }

 private:
  AdapterInfo ownInfo_{};
  sim::ControllerModel* model_;
  std::vector<std::uint8_t> reply_;
};

}  // namespace isptest
