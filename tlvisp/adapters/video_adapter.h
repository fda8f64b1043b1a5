// Graphics adapters found through the display library: the identity of one
// logical adapter (TBaseVideoAdapter), the adapter interface with its
// overdrive data and I2C operations (IVideoAdapter), and its two
// implementations for overdrive versions 7 and 8.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adl_interface/adl_records.h"

class TADL;
struct AdlEntryPoints;

// Reads one 32-bit PCI configuration register of bus/device/function;
// 0xFFFFFFFF when the read fails.
using PciConfigReader =
    std::function<std::uint32_t(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t reg)>;

// Sensor ids (19) and setting ids (8).
enum _ADL_HWM_ID : int {
  HWM_GPU_CORE_CLOCK = 0,
  HWM_GPU_MEMORY_CLOCK = 1,
  HWM_GPU_TEMPERATURE = 2,
  HWM_FAN_SPEED_PERCENT = 3,
  HWM_FAN_SPEED_RPM = 4,
  HWM_GPU_LOAD = 5,
  HWM_MEMORY_USAGE = 11,
  HWM_TEMPERATURE_LIMIT = 17,
  HWM_TDP_LIMIT = 18,
  HWM_COUNT = 19,
};

enum _ADL_SETTING_ID : int {
  SETTING_GPU_CLOCK = 0,
  SETTING_MEMORY_CLOCK = 1,
  SETTING_GPU_VOLTAGE = 2,
  SETTING_MEMORY_VOLTAGE = 3,
  SETTING_FAN_SPEED = 4,
  SETTING_FAN_TARGET_TEMPERATURE = 5,
  SETTING_POWER_LIMIT = 6,
  SETTING_TEMPERATURE_LIMIT = 7,
  SETTING_COUNT = 8,
};

struct _ADL_HwmValue {
  double value = -1.0;
  std::string name;
  bool valid = false;
};
using ADL_HwmValues = std::map<int, std::unique_ptr<_ADL_HwmValue>>;

// One overdrive setting. Every byte 0xFF until filled, so the doubles read as
// not-a-number.
struct ADL_ODRange {
  std::int32_t Supported;
  double Default;
  double Current;
  double Maximum;
  double Minimum;
};
using TODSettingValues = std::map<int, std::unique_ptr<ADL_ODRange>>;

// The sensor names, by _ADL_HWM_ID.
const char* SensorName(int id);

// Truncates toward zero; not-a-number and values outside the 32-bit range
// give fallback.
std::int32_t TruncateToInt(double value, std::int32_t fallback = -1);

class TBaseVideoAdapter {
 public:
  // Valid when the binding is ready and has an adapter table entry for the
  // index; then reads the PCI identity and subsystem registers through pci.
  TBaseVideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci);
  virtual ~TBaseVideoAdapter();
  TBaseVideoAdapter(const TBaseVideoAdapter&) = delete;
  TBaseVideoAdapter& operator=(const TBaseVideoAdapter&) = delete;

  std::string AdapterName() const;
  std::string UDID() const;
  int AdapterIndex() const { return adapterIndex_; }
  std::uint8_t BusNumber() const { return busNumber_; }
  std::uint8_t DeviceNumber() const { return deviceNumber_; }
  std::uint8_t FunctionNumber() const { return functionNumber_; }
  // Decimal bus number, "_", UDID: the card's section name in the settings file.
  std::string AdapterKey() const;
  bool Valid() const { return valid_; }
  std::uint32_t PciIdentity() const { return pciIdentity_; }
  std::uint32_t PciSubsystem() const { return pciSubsystem_; }

 protected:
  const TADL* adl_;
  bool valid_ = false;
  int adapterIndex_;
  std::uint8_t functionNumber_ = 0xFF;
  std::uint8_t deviceNumber_ = 0xFF;
  std::uint8_t busNumber_ = 0xFF;
  std::uint32_t pciIdentity_ = 0xFFFFFFFF;
  std::uint32_t pciSubsystem_ = 0xFFFFFFFF;
  const AdapterInfo* info_ = nullptr;
};

// The six profile values: OC GPU clock factor, OC memory clock factor, OC
// power limit, Silent GPU clock factor, Silent memory clock factor, Silent
// power limit.
struct TProfileRatios {
  float ocGpu, ocMemory, ocPower, silentGpu, silentMemory, silentPower;
};

class IVideoAdapter : public TBaseVideoAdapter {
 public:
  IVideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci);
  ~IVideoAdapter() override;

  // Slots 1 to 14, in slot order.
  virtual bool Initialize() = 0;
  virtual bool Release() = 0;
  virtual bool ReadSensors() = 0;
  virtual bool SetFanSpeed(int percent) = 0;
  virtual bool SetFanCurve(const int (*points)[2], int count) = 0;
  virtual bool ResetFanSpeed() = 0;
  virtual int GetFanMode() = 0;
  // Refreshes Current and returns the setting; null for an id outside 0..7.
  virtual ADL_ODRange* GetSetting(int id) = 0;
  virtual bool SetPowerLimit(int temperatureLimit, int powerLimit) = 0;
  virtual bool ResetPowerLimit() = 0;
  // Clocks in units of 10 kHz, voltages in mV.
  virtual bool SetClocks(int gpuClock, int gpuVoltage, int memoryClock, int memoryVoltage) = 0;
  virtual bool SetPerformanceOC() = 0;
  virtual bool SetPerformanceDefault() = 0;
  virtual bool SetPerformanceSilent() = 0;

  // Slots 15 to 20: I2C transfers through the display library. address is the
  // 7-bit address shifted left by one; reg the register byte.
  virtual bool I2CRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line);
  virtual bool I2CReadOem3(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count);
  virtual bool I2CWrite(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line);
  virtual bool I2CWriteOem3(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count);
  // Counted block transfers on line 4: the first byte on the wire is the length.
  virtual bool I2CBlockRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int length);
  virtual bool I2CBlockWrite(std::uint8_t address, std::uint8_t reg, const std::uint8_t* data, int length);

  // The profile values for this card's PCI subsystem register; false when a
  // result place is missing.
  bool GetProfileRatios(float* ocGpu, float* ocMemory, float* ocPower, float* silentGpu, float* silentMemory,
                        float* silentPower) const;

  int OverdriveVersion() const { return overdriveVersion_; }
  const ADL_HwmValues& Sensors() const { return sensors_; }
  // The setting without refreshing it (null outside 0..7).
  const ADL_ODRange* Setting(int id) const;

 protected:
  bool Transfer(int action, std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line);
  void StoreSensor(int id, double value);
  void ResetSensors();
  const AdlEntryPoints& Api() const;
  ADL_CONTEXT_HANDLE Context() const;
  bool Profile(bool oc);

  int overdriveVersion_ = 0;
  ADL_HwmValues sensors_;
  TODSettingValues settings_;
};

// An Overdrive N levels buffer: the 12-byte header, then 16 bytes per level,
// zero-filled. Large counts cost address space only until the library
// writes, so a driver's absurd count cannot make the program touch gigabytes.
class TLevelBuffer {
 public:
  TLevelBuffer() = default;
  // Room for count levels, header filled (size, mode, count); empty when the
  // size does not fit the header's int, or the memory cannot be had.
  static TLevelBuffer Make(int count, int mode);
  bool empty() const { return data_ == nullptr; }
  ADLODNPerformanceLevelsX2* Levels() const { return reinterpret_cast<ADLODNPerformanceLevelsX2*>(data_.get()); }
  ADLODNPerformanceLevelX2* LevelAt(int i) const {
    return reinterpret_cast<ADLODNPerformanceLevelX2*>(data_.get() + kPerformanceLevelsHeaderSize +
                                                       static_cast<std::size_t>(i) * sizeof(ADLODNPerformanceLevelX2));
  }

 private:
  struct Free {
    void operator()(std::uint8_t* block) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
};

class TOD7VideoAdapter : public IVideoAdapter {
 public:
  TOD7VideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci);
  ~TOD7VideoAdapter() override;

  bool Initialize() override;
  bool Release() override;
  bool ReadSensors() override;
  bool SetFanSpeed(int percent) override;
  bool SetFanCurve(const int (*points)[2], int count) override;
  bool ResetFanSpeed() override;
  int GetFanMode() override;
  ADL_ODRange* GetSetting(int id) override;
  bool SetPowerLimit(int temperatureLimit, int powerLimit) override;
  bool ResetPowerLimit() override;
  bool SetClocks(int gpuClock, int gpuVoltage, int memoryClock, int memoryVoltage) override;
  bool SetPerformanceOC() override;
  bool SetPerformanceDefault() override;
  bool SetPerformanceSilent() override;

  const ADLODNCapabilitiesX2& Capabilities() const { return caps_; }
  int EngineLevelCount() const { return engineCount_; }
  int MemoryLevelCount() const { return memoryCount_; }
  std::size_t ThermalControllerCount() const { return thermal_.size(); }

 private:
  // A levels buffer for the capability's level count (header filled).
  TLevelBuffer NewLevels(int mode) const { return TLevelBuffer::Make(caps_.iMaximumNumberOfPerformanceLevels, mode); }
  bool ScaleLevels(bool engine, int newClock, int newVoltage, int mode);

  ADLODNCapabilitiesX2 caps_{};
  TLevelBuffer engineLevels_;
  TLevelBuffer memoryLevels_;
  int engineCount_ = 0;
  int memoryCount_ = 0;
  std::vector<std::unique_ptr<ADLThermalControllerInfo>> thermal_;
};

class TOD8VideoAdapter : public IVideoAdapter {
 public:
  TOD8VideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci);
  ~TOD8VideoAdapter() override;

  bool Initialize() override;
  bool Release() override;
  bool ReadSensors() override;
  bool SetFanSpeed(int percent) override;
  bool SetFanCurve(const int (*points)[2], int count) override;
  bool ResetFanSpeed() override;
  int GetFanMode() override;
  ADL_ODRange* GetSetting(int id) override;
  bool SetPowerLimit(int temperatureLimit, int powerLimit) override;
  bool ResetPowerLimit() override;
  bool SetClocks(int gpuClock, int gpuVoltage, int memoryClock, int memoryVoltage) override;
  bool SetPerformanceOC() override;
  bool SetPerformanceDefault() override;
  bool SetPerformanceSilent() override;
  // Slot 21.
  virtual bool LoadSettingRanges();

  const ADLOD8InitSetting& InitSettings() const { return init_; }

 private:
  bool ReadCurrent(ADLOD8CurrentSetting& current) const;
  // Sends request with the current values read before it; the library
  // updates current.
  bool Apply(ADLOD8SetSetting& request, ADLOD8CurrentSetting& current);

  ADLOD8InitSetting init_{};
};
