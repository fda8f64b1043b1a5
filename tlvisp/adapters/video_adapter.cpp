#include "adapters/video_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "adapters/adl.h"

namespace {

const char* const kSensorNames[HWM_COUNT] = {
    "GPU Core Clock", "GPU Memory Clock", "GPU Temperature", "Fan Speed(%)", "Fan Speed(RPM)",
    "GPU Load", "Memory Controller Load", "GPU only Power Draw", "VDDC Power Draw", "VDDCI Power Draw",
    "VRM Efficiency", "Memory Usage", "Memory Usage (Dedicated)", "Memory Usage (Dynamic)", "VDDC",
    "CPU Usage", "CPU Frequency", "Temperature Limit", "TDP Limit",
};

// A text field of the library's record, which need not be terminated.
std::string FixedText(const char (&field)[ADL_MAX_PATH]) {
  std::size_t n = 0;
  while (n < sizeof(field) && field[n] != '\0') ++n;
  return std::string(field, n);
}

constexpr int kI2CSpeedKHz = 400;

}  // namespace

const char* SensorName(int id) { return id >= 0 && id < HWM_COUNT ? kSensorNames[id] : ""; }

std::int32_t TruncateToInt(double value, std::int32_t fallback) {
  if (!std::isfinite(value)) return fallback;
  const double t = std::trunc(value);
  if (t < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return fallback;
  return static_cast<std::int32_t>(t);
}

// ---- TBaseVideoAdapter

TBaseVideoAdapter::TBaseVideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci)
    : adl_(adl), adapterIndex_(adapterIndex) {
  if (adapterIndex < 0 || adl == nullptr || !adl->IsReady() || adapterIndex >= adl->AdapterCount() ||
      adl->AdapterInfoTable() == nullptr)
    return;
  info_ = adl->AdapterInfoTable() + adapterIndex;
  busNumber_ = static_cast<std::uint8_t>(info_->iBusNumber);
  deviceNumber_ = static_cast<std::uint8_t>(info_->iDeviceNumber);
  functionNumber_ = static_cast<std::uint8_t>(info_->iFunctionNumber);
  valid_ = true;
  if (pci) {
    pciIdentity_ = pci(busNumber_, deviceNumber_, functionNumber_, 0);
    pciSubsystem_ = pci(busNumber_, deviceNumber_, functionNumber_, 0x2C);
  }
}

TBaseVideoAdapter::~TBaseVideoAdapter() = default;

std::string TBaseVideoAdapter::AdapterName() const { return valid_ && info_ ? FixedText(info_->strAdapterName) : ""; }

std::string TBaseVideoAdapter::UDID() const { return valid_ && info_ ? FixedText(info_->strUDID) : ""; }

std::string TBaseVideoAdapter::AdapterKey() const { return std::to_string(busNumber_) + "_" + UDID(); }

// ---- IVideoAdapter

IVideoAdapter::IVideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci)
    : TBaseVideoAdapter(adl, adapterIndex, pci) {
  for (int id = 0; id < HWM_COUNT; ++id) sensors_[id] = std::make_unique<_ADL_HwmValue>();
  for (int id = 0; id < SETTING_COUNT; ++id) {
    auto range = std::make_unique<ADL_ODRange>();
    std::memset(range.get(), 0xFF, sizeof(ADL_ODRange));
    settings_[id] = std::move(range);
  }
}

IVideoAdapter::~IVideoAdapter() = default;

const ADL_ODRange* IVideoAdapter::Setting(int id) const {
  auto it = settings_.find(id);
  return it == settings_.end() ? nullptr : it->second.get();
}

const AdlEntryPoints& IVideoAdapter::Api() const {
  static const AdlEntryPoints none;
  return adl_ ? adl_->Api() : none;
}

ADL_CONTEXT_HANDLE IVideoAdapter::Context() const { return adl_ ? adl_->Context() : nullptr; }

void IVideoAdapter::StoreSensor(int id, double value) {
  auto it = sensors_.find(id);
  if (it == sensors_.end()) return;
  it->second->value = value;
  it->second->name = SensorName(id);
  it->second->valid = true;
}

void IVideoAdapter::ResetSensors() {
  for (auto& [id, sensor] : sensors_) *sensor = _ADL_HwmValue{};
}

bool IVideoAdapter::Transfer(int action, std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count,
                             int line) {
  if (!valid_ || Api().ADL2_Display_WriteAndReadI2C == nullptr) return false;
  if (count < 0 || (count > 0 && data == nullptr)) return false;
  ADLI2C request{};
  request.iSize = static_cast<int>(sizeof(ADLI2C));
  request.iLine = line;
  request.iAddress = address;
  request.iOffset = reg;
  request.iAction = action;
  request.iSpeed = kI2CSpeedKHz;
  request.iDataSize = count;
  request.pcData = reinterpret_cast<char*>(data);
  return Api().ADL2_Display_WriteAndReadI2C(Context(), adapterIndex_, &request) == ADL_OK;
}

bool IVideoAdapter::I2CRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line) {
  return Transfer(ADL_DL_I2C_ACTIONREAD, address, reg, data, count, line);
}

bool IVideoAdapter::I2CReadOem3(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count) {
  return Transfer(ADL_DL_I2C_ACTIONREAD, address, reg, data, count, ADL_DL_I2C_LINE_OEM3);
}

bool IVideoAdapter::I2CWrite(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line) {
  return Transfer(ADL_DL_I2C_ACTIONWRITE, address, reg, data, count, line);
}

bool IVideoAdapter::I2CWriteOem3(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count) {
  return Transfer(ADL_DL_I2C_ACTIONWRITE, address, reg, data, count, ADL_DL_I2C_LINE_OEM3);
}

bool IVideoAdapter::I2CBlockRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return false;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(length) + 1, 0);
  const bool ok = I2CReadOem3(address, reg, scratch.data(), length + 1);
  if (ok) std::memcpy(data, scratch.data() + 1, static_cast<std::size_t>(length));
  return ok;
}

bool IVideoAdapter::I2CBlockWrite(std::uint8_t address, std::uint8_t reg, const std::uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return false;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(length) + 1);
  scratch[0] = static_cast<std::uint8_t>(length);
  std::memcpy(scratch.data() + 1, data, static_cast<std::size_t>(length));
  return I2CWriteOem3(address, reg, scratch.data(), length + 1);
}

// ---- TOD7VideoAdapter: set-up (the tuning operations are in overdrive_profiles.cpp)

void TLevelBuffer::Free::operator()(std::uint8_t* block) const { std::free(block); }

TLevelBuffer TLevelBuffer::Make(int count, int mode) {
  TLevelBuffer buffer;
  if (count < 0) return buffer;
  const std::uint64_t size =
      kPerformanceLevelsHeaderSize + static_cast<std::uint64_t>(count) * sizeof(ADLODNPerformanceLevelX2);
  if (size > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return buffer;
  // Room for the declared record even with no level.
  const std::size_t bytes = std::max(static_cast<std::size_t>(size), sizeof(ADLODNPerformanceLevelsX2));
  buffer.data_.reset(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
  if (buffer.empty()) return buffer;
  ADLODNPerformanceLevelsX2* levels = buffer.Levels();
  levels->iSize = static_cast<int>(size);
  levels->iMode = mode;
  levels->iNumberOfPerformanceLevels = count;
  return buffer;
}

TOD7VideoAdapter::TOD7VideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci)
    : IVideoAdapter(adl, adapterIndex, pci) {
  overdriveVersion_ = 7;
  Initialize();
}

TOD7VideoAdapter::~TOD7VideoAdapter() { Release(); }

bool TOD7VideoAdapter::Initialize() {
  caps_ = ADLODNCapabilitiesX2{};
  const AdlEntryPoints& api = Api();
  if (!valid_ || api.ADL2_OverdriveN_CapabilitiesX2_Get == nullptr) return false;
  if (api.ADL2_OverdriveN_CapabilitiesX2_Get(Context(), adapterIndex_, &caps_) != ADL_OK) return false;

  // A count of 0 is read like any other: it only leaves no top level.
  auto readLevels = [&](ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 get, TLevelBuffer& buffer, int& counted) {
    buffer = NewLevels(ODNControlType_Current);
    counted = 0;
    if (get == nullptr || buffer.empty()) return false;
    if (get(Context(), adapterIndex_, buffer.Levels()) != ADL_OK) return false;
    const int count = caps_.iMaximumNumberOfPerformanceLevels;
    while (counted < count && buffer.LevelAt(counted)->iClock != 0) ++counted;
    return true;
  };
  if (!readLevels(api.ADL2_OverdriveN_SystemClocksX2_Get, engineLevels_, engineCount_)) return false;
  if (!readLevels(api.ADL2_OverdriveN_MemoryClocksX2_Get, memoryLevels_, memoryCount_)) return false;

  if (api.ADL2_Overdrive5_ThermalDevices_Enum == nullptr) return false;
  thermal_.clear();
  for (int i = 0; i < 255; ++i) {
    ADLThermalControllerInfo info{};
    info.iSize = static_cast<int>(sizeof(info));
    if (api.ADL2_Overdrive5_ThermalDevices_Enum(Context(), adapterIndex_, i, &info) == -100) break;
    if (info.iThermalDomain == ADL_DL_THERMAL_DOMAIN_GPU) thermal_.push_back(std::make_unique<ADLThermalControllerInfo>(info));
  }

  auto fill = [&](int id, double def, double minimum, double maximum) {
    ADL_ODRange& r = *settings_[id];
    r.Supported = 1;
    r.Default = def;
    r.Minimum = minimum;
    r.Maximum = maximum;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // No counted level: no top level, and those defaults stay not-a-number.
  const ADLODNPerformanceLevelX2* topEngine = engineCount_ > 0 ? engineLevels_.LevelAt(engineCount_ - 1) : nullptr;
  const ADLODNPerformanceLevelX2* topMemory = memoryCount_ > 0 ? memoryLevels_.LevelAt(memoryCount_ - 1) : nullptr;
  fill(SETTING_GPU_CLOCK, topEngine ? topEngine->iClock / 100.0 : nan, caps_.sEngineClockRange.iMin / 100.0,
       caps_.sEngineClockRange.iMax / 100.0);
  fill(SETTING_MEMORY_CLOCK, topMemory ? topMemory->iClock / 100.0 : nan, caps_.sMemoryClockRange.iMin / 100.0,
       caps_.sMemoryClockRange.iMax / 100.0);
  fill(SETTING_GPU_VOLTAGE, topEngine ? topEngine->iVddc : nan, caps_.svddcRange.iMin, caps_.svddcRange.iMax);
  fill(SETTING_MEMORY_VOLTAGE, topMemory ? topMemory->iVddc : nan, caps_.svddcRange.iMin, caps_.svddcRange.iMax);
  fill(SETTING_FAN_SPEED, caps_.fanSpeed.iDefault, caps_.fanSpeed.iMin, caps_.fanSpeed.iMax);
  fill(SETTING_FAN_TARGET_TEMPERATURE, caps_.fanTemperature.iDefault, caps_.fanTemperature.iMin,
       caps_.fanTemperature.iMax);
  fill(SETTING_POWER_LIMIT, caps_.power.iDefault, caps_.power.iMin, caps_.power.iMax);
  fill(SETTING_TEMPERATURE_LIMIT, caps_.powerTuneTemperature.iDefault, caps_.powerTuneTemperature.iMin,
       caps_.powerTuneTemperature.iMax);
  return true;
}

bool TOD7VideoAdapter::Release() {
  engineLevels_ = TLevelBuffer();
  memoryLevels_ = TLevelBuffer();
  thermal_.clear();
  return true;
}

ADL_ODRange* TOD7VideoAdapter::GetSetting(int id) {
  auto it = settings_.find(id);
  if (it == settings_.end()) return nullptr;
  const AdlEntryPoints& api = Api();
  if (valid_) {
    auto top = [&](ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 get, int counted, int settingClock, int settingVoltage) {
      if (get == nullptr || counted < 1) return;
      TLevelBuffer buffer = NewLevels(ODNControlType_Current);
      if (buffer.empty() || get(Context(), adapterIndex_, buffer.Levels()) != ADL_OK) return;
      settings_[settingClock]->Current = buffer.LevelAt(counted - 1)->iClock / 100.0;
      settings_[settingVoltage]->Current = buffer.LevelAt(counted - 1)->iVddc;
    };
    top(api.ADL2_OverdriveN_SystemClocksX2_Get, engineCount_, SETTING_GPU_CLOCK, SETTING_GPU_VOLTAGE);
    top(api.ADL2_OverdriveN_MemoryClocksX2_Get, memoryCount_, SETTING_MEMORY_CLOCK, SETTING_MEMORY_VOLTAGE);
    ADLODNPowerLimitSetting power{};
    if (api.ADL2_OverdriveN_PowerLimit_Get != nullptr &&
        api.ADL2_OverdriveN_PowerLimit_Get(Context(), adapterIndex_, &power) == ADL_OK) {
      settings_[SETTING_POWER_LIMIT]->Current = power.iTDPLimit;
      settings_[SETTING_TEMPERATURE_LIMIT]->Current = power.iMaxOperatingTemperature;
    }
  }
  return it->second.get();
}

// ---- TOD8VideoAdapter: set-up

namespace {

// Setting id -> Overdrive 8 index, and whether the id counts as supported.
struct OD8Mapping {
  int index;
  int supported;
};
constexpr OD8Mapping kOD8Mapping[SETTING_COUNT] = {
    {OD8_GFXCLK_FMAX, 1},   {OD8_UCLK_FMAX, 1},        {OD8_GFXCLK_VOLTAGE1, 1},  {OD8_GFXCLK_VOLTAGE1, 0},
    {OD8_FAN_MIN_SPEED, 1}, {OD8_FAN_TARGET_TEMP, 1}, {OD8_POWER_PERCENTAGE, 1}, {OD8_FAN_TARGET_TEMP, 0},
};

}  // namespace

TOD8VideoAdapter::TOD8VideoAdapter(const TADL* adl, int adapterIndex, const PciConfigReader& pci)
    : IVideoAdapter(adl, adapterIndex, pci) {
  overdriveVersion_ = 8;
  Initialize();
}

TOD8VideoAdapter::~TOD8VideoAdapter() { Release(); }

bool TOD8VideoAdapter::Initialize() {
  LoadSettingRanges();
  return true;
}

bool TOD8VideoAdapter::Release() { return true; }

bool TOD8VideoAdapter::LoadSettingRanges() {
  init_ = ADLOD8InitSetting{};
  init_.count = OD8_COUNT;
  const AdlEntryPoints& api = Api();
  if (valid_ && api.ADL2_Overdrive8_Init_SettingX2_Get != nullptr) {
    int caps = 0;
    int count = OD8_COUNT;
    ADLOD8SingleInitSetting* list = nullptr;
    if (api.ADL2_Overdrive8_Init_SettingX2_Get(Context(), adapterIndex_, &caps, &count, &list) == ADL_OK &&
        list != nullptr) {
      init_.overdrive8Capabilities = caps;
      const int kept = count < 0 ? 0 : (count > OD8_COUNT ? OD8_COUNT : count);
      for (int i = 0; i < kept; ++i) init_.od8SettingTable[i] = list[i];
    }
    FreeAdlMemory(list);
  } else if (valid_ && api.ADL2_Overdrive8_Init_Setting_Get != nullptr) {
    if (api.ADL2_Overdrive8_Init_Setting_Get(Context(), adapterIndex_, &init_) != ADL_OK) {
      init_ = ADLOD8InitSetting{};
      init_.count = OD8_COUNT;
    }
  }

  for (int id = 0; id < SETTING_COUNT; ++id) {
    const ADLOD8SingleInitSetting& entry = init_.od8SettingTable[kOD8Mapping[id].index];
    ADL_ODRange& r = *settings_[id];
    r.Default = entry.defaultValue;
    r.Maximum = entry.maxValue;
    r.Minimum = entry.minValue;
    r.Supported = kOD8Mapping[id].supported;
    if (r.Maximum < r.Default) r.Maximum = r.Default;
    if (r.Minimum > r.Default) r.Minimum = r.Default;
  }
  return true;
}

bool TOD8VideoAdapter::ReadCurrent(ADLOD8CurrentSetting& current) const {
  current = ADLOD8CurrentSetting{};
  current.count = OD8_COUNT;
  const AdlEntryPoints& api = Api();
  if (!valid_) return false;
  if (api.ADL2_Overdrive8_Current_SettingX2_Get != nullptr) {
    int count = OD8_COUNT;
    int* list = nullptr;
    const bool ok = api.ADL2_Overdrive8_Current_SettingX2_Get(Context(), adapterIndex_, &count, &list) == ADL_OK &&
                    list != nullptr;
    if (ok) {
      const int kept = count < 0 ? 0 : (count > OD8_COUNT ? OD8_COUNT : count);
      for (int i = 0; i < kept; ++i) current.Od8SettingTable[i] = list[i];
    }
    FreeAdlMemory(list);
    return ok;
  }
  if (api.ADL2_Overdrive8_Current_Setting_Get != nullptr)
    return api.ADL2_Overdrive8_Current_Setting_Get(Context(), adapterIndex_, &current) == ADL_OK;
  return false;
}

ADL_ODRange* TOD8VideoAdapter::GetSetting(int id) {
  auto it = settings_.find(id);
  if (it == settings_.end()) return nullptr;
  ADLOD8CurrentSetting current;
  if (ReadCurrent(current))
    for (int i = 0; i < SETTING_COUNT; ++i) settings_[i]->Current = current.Od8SettingTable[kOD8Mapping[i].index];
  return it->second.get();
}
