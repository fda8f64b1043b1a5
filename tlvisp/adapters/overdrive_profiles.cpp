// The tuning operations of the adapter interface: performance profiles, the
// clock and limit setters they use, fan control and sensors, for overdrive
// versions 7 and 8. Nothing in the command-line tool calls them.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "adapters/adl.h"
#include "adapters/video_adapter.h"
#include "hwaccess/debug_console.h"

namespace {

// Profile values by PCI subsystem register (subsystem vendor ID low, subsystem
// ID high). Rows apply in order over the defaults; a NaN keeps the value.
struct ProfileRow {
  std::uint32_t subsystems[3];
  int count;
  float values[6];
};
constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();
constexpr float kDefaults[6] = {1.04f, 1.004f, 50.0f, 0.96f, 0.996f, -15.0f};
constexpr ProfileRow kProfileRows[] = {
    // Card group A
    {{0x24011F4Cu, 0x24021F4Cu, 0}, 2, {1.02f, 1.02f, 15.0f, 0.98f, 0.98f, -15.0f}},
    // Card group B
    {{0x25101F4Cu, 0x25111F4Cu, 0x25121F4Cu}, 3, {1.02f, 1.004f, 20.0f, 0.98f, 1.0f, -20.0f}},
    // Card group C
    {{0x26201F4Cu, 0, 0}, 1, {1.02f, kKeep, kKeep, 0.98f, kKeep, kKeep}},
};

std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

void Debug(const char* label, const std::string& text, std::uint16_t colour) {
  GetDebugConsole(false).WriteTagged(std::string(label), text, colour);
}

// clock x ratio, the ratio rounded to single precision first, truncated.
int Scale(int value, double numerator, double denominator) {
  if (denominator == 0) return value;
  const float ratio = static_cast<float>(numerator / denominator);
  return TruncateToInt(static_cast<double>(value) * static_cast<double>(ratio), value);
}

void Request(ADLOD8SetSetting& request, int index, int value, bool reset = false) {
  request.od8SettingTable[index].value = value;
  request.od8SettingTable[index].requested = 1;
  request.od8SettingTable[index].reset = reset ? 1 : 0;
}

ADLOD8SetSetting NewRequest() {
  ADLOD8SetSetting request{};
  request.count = OD8_COUNT;
  return request;
}

}  // namespace

// ---- shared by both versions

bool IVideoAdapter::GetProfileRatios(float* ocGpu, float* ocMemory, float* ocPower, float* silentGpu,
                                     float* silentMemory, float* silentPower) const {
  float* out[6] = {ocGpu, ocMemory, ocPower, silentGpu, silentMemory, silentPower};
  for (float* place : out)
    if (place == nullptr) return false;
  for (int i = 0; i < 6; ++i) *out[i] = kDefaults[i];
  for (const ProfileRow& row : kProfileRows) {
    bool match = false;
    for (int k = 0; k < row.count; ++k) match = match || row.subsystems[k] == pciSubsystem_;
    if (!match) continue;
    for (int i = 0; i < 6; ++i)
      if (!std::isnan(row.values[i])) *out[i] = row.values[i];
  }
  return true;
}

bool IVideoAdapter::Profile(bool oc) {
  const char* label = oc ? "SetPerformanceOC" : "SetPerformanceSilent";
  TProfileRatios r{};
  if (!GetProfileRatios(&r.ocGpu, &r.ocMemory, &r.ocPower, &r.silentGpu, &r.silentMemory, &r.silentPower))
    return false;
  const float gpuFactor = oc ? r.ocGpu : r.silentGpu;
  const float memoryFactor = oc ? r.ocMemory : r.silentMemory;
  Debug(label, "GpuClock=" + FloatText(gpuFactor) + ", MemClock=" + FloatText(memoryFactor), 10);

  auto def = [&](int id) {
    const ADL_ODRange* s = GetSetting(id);
    return s ? TruncateToInt(s->Default, 0) : 0;
  };
  int gpuClock = def(SETTING_GPU_CLOCK);
  const int gpuVoltage = def(SETTING_GPU_VOLTAGE);
  int memoryClock = def(SETTING_MEMORY_CLOCK);
  const int memoryVoltage = def(SETTING_MEMORY_VOLTAGE);
  const int temperatureLimit = def(SETTING_TEMPERATURE_LIMIT);
  const ADL_ODRange* power = GetSetting(SETTING_POWER_LIMIT);

  float profilePower = oc ? r.ocPower : r.silentPower;
  // An unread range (not-a-number) limits nothing.
  if (oc && power && std::isfinite(power->Maximum) && TruncateToInt(power->Maximum) < profilePower)
    profilePower = static_cast<float>(TruncateToInt(power->Maximum));
  if (!oc && power && std::isfinite(power->Minimum) && TruncateToInt(power->Minimum) > profilePower)
    profilePower = static_cast<float>(TruncateToInt(power->Minimum));
  SetPowerLimit(temperatureLimit, TruncateToInt(profilePower, 0));

  gpuClock = TruncateToInt(static_cast<double>(gpuClock) * static_cast<double>(gpuFactor), 0);
  memoryClock = TruncateToInt(static_cast<double>(memoryClock) * static_cast<double>(memoryFactor), 0);
  Debug(label, "GpuClock=" + std::to_string(gpuClock) + ", MemClock=" + std::to_string(memoryClock), 10);
  SetClocks(TruncateToInt(gpuClock * 100.0, 0), gpuVoltage, TruncateToInt(memoryClock * 100.0, 0), memoryVoltage);
  return true;
}

// ---- version 8

bool TOD8VideoAdapter::Apply(ADLOD8SetSetting& request, ADLOD8CurrentSetting& current) {
  if (Api().ADL2_Overdrive8_Setting_Set == nullptr) return false;
  return Api().ADL2_Overdrive8_Setting_Set(Context(), adapterIndex_, &request, &current) == ADL_OK;
}

bool TOD8VideoAdapter::ReadSensors() {
  if (!valid_) return false;
  ResetSensors();
  const AdlEntryPoints& api = Api();
  if (api.ADL2_New_QueryPMLogData_Get != nullptr) {
    ADLPMLogDataOutput log{};
    if (api.ADL2_New_QueryPMLogData_Get(Context(), adapterIndex_, &log) == ADL_OK) {
      const std::pair<int, int> map[] = {{HWM_GPU_CORE_CLOCK, ADL_PMLOG_CLK_GFXCLK},
                                         {HWM_GPU_MEMORY_CLOCK, ADL_PMLOG_CLK_MEMCLK},
                                         {HWM_GPU_TEMPERATURE, ADL_PMLOG_TEMPERATURE_EDGE},
                                         {HWM_FAN_SPEED_RPM, ADL_PMLOG_FAN_RPM},
                                         {HWM_GPU_LOAD, ADL_PMLOG_INFO_ACTIVITY_GFX}};
      for (const auto& [sensor, slot] : map)
        if (log.sensors[slot].supported) StoreSensor(sensor, log.sensors[slot].value);
    }
  }
  int used = 0;
  if (api.ADL2_Adapter_VRAMUsage_Get != nullptr && api.ADL2_Adapter_VRAMUsage_Get(Context(), adapterIndex_, &used) == ADL_OK)
    StoreSensor(HWM_MEMORY_USAGE, used);
  return true;
}

bool TOD8VideoAdapter::SetFanSpeed(int percent) {
  if (!valid_) return false;
  // Without the card's current values the request would carry zeros.
  ADLOD8CurrentSetting current;
  if (!ReadCurrent(current)) return false;
  ADLOD8SetSetting request = NewRequest();
  const bool toDefault = percent < 0;
  for (int i = OD8_FAN_CURVE_TEMPERATURE_1; i <= OD8_FAN_CURVE_SPEED_5; ++i)
    Request(request, i, current.Od8SettingTable[i], toDefault);
  for (int i = OD8_FAN_CURVE_SPEED_1; i <= OD8_FAN_CURVE_SPEED_5; i += 2)
    request.od8SettingTable[i].value = toDefault ? init_.od8SettingTable[i].defaultValue : percent;
  const int caps = init_.overdrive8Capabilities;
  auto limit = [&](int bit, int index, bool useMaximum) {
    if (!(caps & bit)) return;
    const ADLOD8SingleInitSetting& s = init_.od8SettingTable[index];
    Request(request, index, toDefault ? s.defaultValue : (useMaximum ? s.maxValue : s.minValue), toDefault);
  };
  limit(ADL_OD8_TEMPERATURE_FAN, OD8_FAN_TARGET_TEMP, false);
  limit(ADL_OD8_FAN_SPEED_MIN, OD8_FAN_MIN_SPEED, true);
  limit(ADL_OD8_ACOUSTIC_LIMIT_SCLK, OD8_FAN_ACOUSTIC_LIMIT, true);
  return Apply(request, current);
}

bool TOD8VideoAdapter::SetFanCurve(const int (*points)[2], int count) {
  if (!valid_ || points == nullptr || count < 5) return false;
  ADLOD8CurrentSetting current;
  if (!ReadCurrent(current)) return false;
  ADLOD8SetSetting request = NewRequest();
  for (int i = OD8_FAN_CURVE_TEMPERATURE_1; i <= OD8_FAN_CURVE_SPEED_5; ++i)
    Request(request, i, current.Od8SettingTable[i]);
  for (int p = 0; p < 5; ++p) {
    request.od8SettingTable[OD8_FAN_CURVE_SPEED_1 + 2 * p].value = points[p][0];
    request.od8SettingTable[OD8_FAN_CURVE_TEMPERATURE_1 + 2 * p].value = points[p][1];
  }
  Apply(request, current);
  return true;
}

bool TOD8VideoAdapter::ResetFanSpeed() { return SetFanSpeed(-1); }

int TOD8VideoAdapter::GetFanMode() {
  if (!valid_) return 0;
  ADLOD8CurrentSetting current;
  ReadCurrent(current);
  bool equal = true;
  for (int i = OD8_FAN_CURVE_SPEED_1 + 2; i <= OD8_FAN_CURVE_SPEED_5; i += 2)
    equal = equal && current.Od8SettingTable[i] == current.Od8SettingTable[OD8_FAN_CURVE_SPEED_1];
  if (equal) return 1;
  for (int i = OD8_FAN_CURVE_TEMPERATURE_1; i <= OD8_FAN_CURVE_SPEED_5; ++i)
    if (current.Od8SettingTable[i] != init_.od8SettingTable[i].defaultValue) return 2;
  return 0;
}

bool TOD8VideoAdapter::SetPowerLimit(int, int powerLimit) {
  if (!valid_ || !(init_.overdrive8Capabilities & ADL_OD8_POWER_LIMIT)) return false;
  ADLOD8CurrentSetting current;
  if (!ReadCurrent(current)) return false;
  ADLOD8SetSetting request = NewRequest();
  Request(request, OD8_POWER_PERCENTAGE, powerLimit);
  return Apply(request, current);
}

bool TOD8VideoAdapter::ResetPowerLimit() {
  if (!valid_ || !(init_.overdrive8Capabilities & ADL_OD8_POWER_LIMIT)) return false;
  ADLOD8CurrentSetting current;
  if (!ReadCurrent(current)) return false;
  ADLOD8SetSetting request = NewRequest();
  Request(request, OD8_POWER_PERCENTAGE, init_.od8SettingTable[OD8_POWER_PERCENTAGE].defaultValue, true);
  return Apply(request, current);
}

bool TOD8VideoAdapter::SetClocks(int gpuClock, int gpuVoltage, int memoryClock, int) {
  if (!valid_) return false;
  const int gpu = TruncateToInt(gpuClock * 0.01, 0);
  const int memory = TruncateToInt(memoryClock * 0.01, 0);
  ADLOD8CurrentSetting current;
  if (!ReadCurrent(current)) return false;
  ADLOD8SetSetting request = NewRequest();
  for (int i = OD8_GFXCLK_FMAX; i <= OD8_UCLK_FMAX; ++i) Request(request, i, current.Od8SettingTable[i]);
  const int caps = init_.overdrive8Capabilities;
  if (caps & (ADL_OD8_GFXCLK_LIMITS | ADL_OD8_GFXCLK_CURVE)) {
    request.od8SettingTable[OD8_GFXCLK_FMAX].value = gpu;
    request.od8SettingTable[OD8_GFXCLK_FREQ3].value = gpu;
    request.od8SettingTable[OD8_GFXCLK_VOLTAGE3].value = gpuVoltage;
  }
  if (caps & ADL_OD8_UCLK_MAX) request.od8SettingTable[OD8_UCLK_FMAX].value = memory;
  return Apply(request, current);
}

// A card whose current values cannot be read gets no profile: every write of
// it would fail, and the profile must not report success.
bool TOD8VideoAdapter::SetPerformanceOC() {
  ADLOD8CurrentSetting current;
  return valid_ && ReadCurrent(current) && Profile(true);
}

bool TOD8VideoAdapter::SetPerformanceSilent() {
  ADLOD8CurrentSetting current;
  return valid_ && ReadCurrent(current) && Profile(false);
}

bool TOD8VideoAdapter::SetPerformanceDefault() {
  if (!valid_) return false;
  ResetPowerLimit();
  ADLOD8CurrentSetting current;
  if (!ReadCurrent(current)) return false;
  ADLOD8SetSetting request = NewRequest();
  for (int i = OD8_GFXCLK_FMAX; i <= OD8_UCLK_FMAX; ++i) Request(request, i, current.Od8SettingTable[i]);
  const int caps = init_.overdrive8Capabilities;
  auto reset = [&](int index) { Request(request, index, init_.od8SettingTable[index].defaultValue, true); };
  if (caps & (ADL_OD8_GFXCLK_LIMITS | ADL_OD8_GFXCLK_CURVE)) {
    reset(OD8_GFXCLK_FMAX);
    reset(OD8_GFXCLK_FREQ3);
    reset(OD8_GFXCLK_VOLTAGE3);
  }
  if (caps & ADL_OD8_UCLK_MAX) reset(OD8_UCLK_FMAX);
  return Apply(request, current);
}

// ---- version 7

bool TOD7VideoAdapter::ReadSensors() {
  if (!valid_) return false;
  const AdlEntryPoints& api = Api();
  ADLODNPerformanceStatus status{};
  if (api.ADL2_OverdriveN_PerformanceStatus_Get != nullptr &&
      api.ADL2_OverdriveN_PerformanceStatus_Get(Context(), adapterIndex_, &status) == ADL_OK) {
    StoreSensor(HWM_GPU_CORE_CLOCK, status.iCoreClock / 100.0);
    StoreSensor(HWM_GPU_MEMORY_CLOCK, status.iMemoryClock / 100.0);
    StoreSensor(HWM_GPU_LOAD, status.iGPUActivityPercent);
  }
  ADLODNFanControl fan{};
  int rpm = 0;
  if (api.ADL2_OverdriveN_FanControl_Get != nullptr &&
      api.ADL2_OverdriveN_FanControl_Get(Context(), adapterIndex_, &fan) == ADL_OK)
    rpm = fan.iCurrentFanSpeed;
  if (rpm == 0 && !thermal_.empty() && api.ADL2_Overdrive5_FanSpeed_Get != nullptr) {
    ADLFanSpeedValue value{static_cast<int>(sizeof(ADLFanSpeedValue)), 2, 0, 0};
    if (api.ADL2_Overdrive5_FanSpeed_Get(Context(), adapterIndex_, thermal_.front()->iDomainIndex, &value) == ADL_OK)
      rpm = value.iFanSpeed;
  }
  if (rpm == 0 && api.ADL2_Overdrive6_FanSpeed_Get != nullptr) {
    ADLOD6FanSpeedInfo info{};
    if (api.ADL2_Overdrive6_FanSpeed_Get(Context(), adapterIndex_, &info) == ADL_OK) rpm = info.iFanSpeedRPM;
  }
  StoreSensor(HWM_FAN_SPEED_RPM, rpm);
  int used = 0;
  if (api.ADL2_Adapter_VRAMUsage_Get != nullptr && api.ADL2_Adapter_VRAMUsage_Get(Context(), adapterIndex_, &used) == ADL_OK)
    StoreSensor(HWM_MEMORY_USAGE, used);
  int temperature = 0;
  if (api.ADL2_OverdriveN_Temperature_Get != nullptr &&
      api.ADL2_OverdriveN_Temperature_Get(Context(), adapterIndex_, 1, &temperature) == ADL_OK)
    StoreSensor(HWM_GPU_TEMPERATURE, temperature / 1000.0);
  ADLODNPowerLimitSetting power{};
  if (api.ADL2_OverdriveN_PowerLimit_Get != nullptr &&
      api.ADL2_OverdriveN_PowerLimit_Get(Context(), adapterIndex_, &power) == ADL_OK) {
    StoreSensor(HWM_TEMPERATURE_LIMIT, power.iMaxOperatingTemperature);
    StoreSensor(HWM_TDP_LIMIT, power.iTDPLimit);
  }
  return true;
}

bool TOD7VideoAdapter::SetFanSpeed(int percent) {
  if (!valid_) return false;
  const AdlEntryPoints& api = Api();
  for (const auto& controller : thermal_) {
    const int index = controller->iDomainIndex;
    if (api.ADL2_Overdrive5_FanSpeed_Set != nullptr) {
      ADLFanSpeedValue value{static_cast<int>(sizeof(ADLFanSpeedValue)), ADL_DL_FANCTRL_SPEED_TYPE_PERCENT,
                             percent < 0 ? 0 : percent, ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED};
      api.ADL2_Overdrive5_FanSpeed_Set(Context(), adapterIndex_, index, &value);
    }
    if (percent < 0 && api.ADL2_Overdrive5_FanSpeedToDefault_Set != nullptr)
      api.ADL2_Overdrive5_FanSpeedToDefault_Set(Context(), adapterIndex_, index);
  }
  if (api.ADL2_OverdriveN_FanControl_Set != nullptr) {
    ADLODNFanControl fan{};
    if (api.ADL2_OverdriveN_FanControl_Get != nullptr) api.ADL2_OverdriveN_FanControl_Get(Context(), adapterIndex_, &fan);
    if (percent < 0) {
      fan.iMode = ODNControlType_Auto;
    } else {
      fan.iMode = ODNControlType_Manual;
      const int wanted = percent == 0 ? 1 : percent;
      fan.iTargetFanSpeed = TruncateToInt(wanted * 0.01 * caps_.fanSpeed.iMax, 0);
    }
    api.ADL2_OverdriveN_FanControl_Set(Context(), adapterIndex_, &fan);
  }
  return true;
}

bool TOD7VideoAdapter::SetFanCurve(const int (*)[2], int) { return valid_; }

bool TOD7VideoAdapter::ResetFanSpeed() { return SetFanSpeed(-1); }

int TOD7VideoAdapter::GetFanMode() {
  if (!valid_ || Api().ADL2_Overdrive5_FanSpeed_Get == nullptr) return 0;
  for (const auto& controller : thermal_) {
    ADLFanSpeedValue value{static_cast<int>(sizeof(ADLFanSpeedValue)), ADL_DL_FANCTRL_SPEED_TYPE_PERCENT, 0, 0};
    if (Api().ADL2_Overdrive5_FanSpeed_Get(Context(), adapterIndex_, controller->iDomainIndex, &value) != ADL_OK)
      continue;
    return (value.iFlags & ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED) ? 1 : 0;
  }
  return 0;
}

bool TOD7VideoAdapter::SetPowerLimit(int temperatureLimit, int powerLimit) {
  const AdlEntryPoints& api = Api();
  if (!valid_ || api.ADL2_OverdriveN_PowerLimit_Set == nullptr) return false;
  if (temperatureLimit < caps_.powerTuneTemperature.iMin || temperatureLimit > caps_.powerTuneTemperature.iMax)
    return false;
  if (powerLimit < caps_.power.iMin || powerLimit > caps_.power.iMax) return false;
  ADLODNPowerLimitSetting power{};
  if (api.ADL2_OverdriveN_PowerLimit_Get != nullptr) api.ADL2_OverdriveN_PowerLimit_Get(Context(), adapterIndex_, &power);
  Debug("Adapter TDP",
        "Temp:" + std::to_string(power.iMaxOperatingTemperature) + ", Power:" + std::to_string(power.iTDPLimit), 12);
  power.iMode = ODNControlType_Manual;
  power.iTDPLimit = powerLimit;
  power.iMaxOperatingTemperature = temperatureLimit;
  return api.ADL2_OverdriveN_PowerLimit_Set(Context(), adapterIndex_, &power) == ADL_OK;
}

bool TOD7VideoAdapter::ResetPowerLimit() {
  const AdlEntryPoints& api = Api();
  if (!valid_) return false;
  ADLODNPowerLimitSetting power{};
  if (api.ADL2_OverdriveN_PowerLimit_Get == nullptr ||
      api.ADL2_OverdriveN_PowerLimit_Get(Context(), adapterIndex_, &power) != ADL_OK)
    return true;
  if (api.ADL2_OverdriveN_PowerLimit_Set == nullptr) return false;
  power.iMode = ODNControlType_Default;
  return api.ADL2_OverdriveN_PowerLimit_Set(Context(), adapterIndex_, &power) == ADL_OK;
}

bool TOD7VideoAdapter::ScaleLevels(bool engine, int newClock, int newVoltage, int mode) {
  const AdlEntryPoints& api = Api();
  const auto get = engine ? api.ADL2_OverdriveN_SystemClocksX2_Get : api.ADL2_OverdriveN_MemoryClocksX2_Get;
  const auto set = engine ? api.ADL2_OverdriveN_SystemClocksX2_Set : api.ADL2_OverdriveN_MemoryClocksX2_Set;
  const int counted = engine ? engineCount_ : memoryCount_;
  if (get == nullptr || set == nullptr || counted < 1) return false;
  TLevelBuffer buffer = NewLevels(ODNControlType_Current);
  if (buffer.empty() || get(Context(), adapterIndex_, buffer.Levels()) != ADL_OK) return false;
  const double topClock = buffer.LevelAt(counted - 1)->iClock;
  const double topVoltage = buffer.LevelAt(counted - 1)->iVddc;
  for (int i = 1; i < caps_.iMaximumNumberOfPerformanceLevels; ++i) {
    ADLODNPerformanceLevelX2* level = buffer.LevelAt(i);
    if (level->iClock == 0) continue;
    level->iClock = Scale(level->iClock, newClock, topClock);
    level->iVddc = Scale(level->iVddc, newVoltage, topVoltage);
    level->iEnabled = mode;
  }
  buffer.Levels()->iMode = ODNControlType_Manual;
  return set(Context(), adapterIndex_, buffer.Levels()) == ADL_OK;
}

bool TOD7VideoAdapter::SetClocks(int gpuClock, int gpuVoltage, int memoryClock, int memoryVoltage) {
  if (!valid_) return false;
  ScaleLevels(true, gpuClock, gpuVoltage, ODNControlType_Manual);
  ScaleLevels(false, memoryClock, memoryVoltage, ODNControlType_Default);
  return true;
}

bool TOD7VideoAdapter::SetPerformanceOC() { return valid_ && Profile(true); }

bool TOD7VideoAdapter::SetPerformanceSilent() { return valid_ && Profile(false); }

bool TOD7VideoAdapter::SetPerformanceDefault() {
  if (!valid_) return false;
  ResetPowerLimit();
  const AdlEntryPoints& api = Api();
  auto restore = [&](ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 get, ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 set,
                     const char* getName, const char* setName) {
    TLevelBuffer buffer = NewLevels(ODNControlType_Current);
    if (get == nullptr || buffer.empty() || get(Context(), adapterIndex_, buffer.Levels()) != ADL_OK) {
      Debug("SetPerformanceDefault", getName, 12);
      return;
    }
    buffer.Levels()->iMode = ODNControlType_Default;
    if (set == nullptr || set(Context(), adapterIndex_, buffer.Levels()) != ADL_OK)
      Debug("SetPerformanceDefault", setName, 12);
  };
  restore(api.ADL2_OverdriveN_SystemClocksX2_Get, api.ADL2_OverdriveN_SystemClocksX2_Set,
          "ADL2_OverdriveN_SystemClocksX2_Get Fail", "ADL2_OverdriveN_SystemClocksX2_Set Fail");
  restore(api.ADL2_OverdriveN_MemoryClocksX2_Get, api.ADL2_OverdriveN_MemoryClocksX2_Set,
          "ADL2_OverdriveN_MemoryClocksX2_Get Fail", "ADL2_OverdriveN_MemoryClocksX2_Set Fail");
  return true;
}
