// The display library's entry points over the kernel graphics driver: one
// logical adapter per amdgpu card, its overdrive state read from sysfs and
// hwmon, and I2C through /dev/i2c-N. Nothing here changes a card: every
// setter answers "not supported", and the only bytes sent to a card are the
// I2C transfers the caller asks for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "adl_interface/adl_records.h"
#include "card_readings.h"
#include "gpu_cards.h"
#include "i2c_transfer.h"
#include "line_table.h"
#include "sysfs_text.h"

#define LINUXADL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace linuxadl;

constexpr int kMaxWrite = 12;  // the library's write and read limits
constexpr int kMaxRead = 24;
constexpr int kNoMoreControllers = -100;
constexpr int ADL_ERR_INVALID_PARAM = -3;
constexpr int ADL_ERR_INVALID_PARAM_SIZE = -4;
constexpr int ADL_ERR_INVALID_ADL_IDX = -5;
constexpr int ADL_ERR_NULL_POINTER = -9;
constexpr int ADL_DL_FANCTRL_SPEED_TYPE_RPM = 2;
constexpr int ADL_OD6_FANSPEED_TYPE_RPM = 0x2;
constexpr int ADL_PMLOG_TEMPERATURE_MEM = 9;
constexpr int ADL_PMLOG_FAN_PERCENTAGE = 15;
constexpr int ADL_PMLOG_TEMPERATURE_HOTSPOT = 27;
constexpr int ADL_PMLOG_ASIC_POWER = 23;

struct State {
  std::mutex mutex;
  bool open = false;
  int context = 0;  // its address is the one context handle
  ADL_MAIN_MALLOC_CALLBACK callback = nullptr;
  std::vector<GpuCard> cards;
  LineTable lines;
};

State& S() {
  static State state;
  return state;
}

bool Ours(const State& s, ADL_CONTEXT_HANDLE context) { return s.open && context == &s.context; }

const GpuCard* CardOf(const State& s, ADL_CONTEXT_HANDLE context, int index) {
  if (!Ours(s, context) || index < 0 || index >= static_cast<int>(s.cards.size())) return nullptr;
  return &s.cards[static_cast<std::size_t>(index)];
}

#define ADAPTER_CALL()                                   \
  State& s = S();                                        \
  std::lock_guard<std::mutex> lock(s.mutex);             \
  const GpuCard* card = CardOf(s, context, index);       \
  if (card == nullptr) return ADL_ERR_INVALID_ADL_IDX

void CopyText(char* to, std::size_t size, const std::string& text) { std::snprintf(to, size, "%s", text.c_str()); }

int FanPercent(const GpuCard& card) {
  const std::optional<int> pwm = HwmonValue(card, "pwm1");
  if (!pwm || *pwm < 0 || *pwm > 255) return -1;
  return (*pwm * 100 + 127) / 255;
}

bool FanUserDefined(const GpuCard& card) { return HwmonValue(card, "pwm1_enable").value_or(2) == 1; }

// The settings file's problems, once per process on standard error: the
// program that loads us has no other way to learn why a line went unused.
void ReportSettingsOnce(const LoadedSettings& settings) {
  static bool reported = false;
  if (reported || (settings.state != SettingsState::Refused && settings.problems.empty())) return;
  reported = true;
  if (settings.state == SettingsState::Refused)
    std::fprintf(stderr, "display library: %s %s; the built-in line table is used\n", settings.path.c_str(),
                 settings.refusal.c_str());
  for (const std::string& problem : settings.problems)
    std::fprintf(stderr, "display library: %s: %s\n", settings.path.c_str(), problem.c_str());
}

// 7-bit addresses the I2C standard reserves: general call and start byte,
// CBUS, other buses, high speed (0x00-0x07) and ten-bit addressing (0x78-0x7F).
bool ReservedAddress(int address7) { return address7 < 0x08 || address7 > 0x77; }

}  // namespace

// ---- main control and adapters

LINUXADL_EXPORT int ADL2_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK callback, int, ADL_CONTEXT_HANDLE* context) {
  if (callback == nullptr || context == nullptr) return ADL_ERR_NULL_POINTER;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The cards as they are now; a later context looks again.
  LoadedSettings settings = LoadSettings();
  ReportSettingsOnce(settings);
  s.lines = std::move(settings.table);
  s.cards = OrderCards(FindCards(""), s.lines);
  s.callback = callback;
  s.open = true;
  *context = &s.context;
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Main_Control_Destroy(ADL_CONTEXT_HANDLE context) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Ours(s, context)) return ADL_ERR;
  s.open = false;
  s.callback = nullptr;
  s.cards.clear();
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Adapter_NumberOfAdapters_Get(ADL_CONTEXT_HANDLE context, int* count) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Ours(s, context)) return ADL_ERR;
  if (count == nullptr) return ADL_ERR_NULL_POINTER;
  *count = static_cast<int>(s.cards.size());
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Adapter_AdapterInfo_Get(ADL_CONTEXT_HANDLE context, AdapterInfo* table, int bytes) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Ours(s, context)) return ADL_ERR;
  if (table == nullptr) return ADL_ERR_NULL_POINTER;
  if (bytes < static_cast<int>(sizeof(AdapterInfo))) return ADL_ERR_INVALID_PARAM_SIZE;
  const std::size_t records = std::min(static_cast<std::size_t>(bytes) / sizeof(AdapterInfo), s.cards.size());
  const std::string ids = IdsFile(s.lines);
  for (std::size_t i = 0; i < records; ++i) {
    const GpuCard& card = s.cards[i];
    AdapterInfo& info = table[i];
    std::memset(&info, 0, sizeof info);
    info.iSize = static_cast<int>(sizeof(AdapterInfo));
    info.iAdapterIndex = static_cast<int>(i);
    CopyText(info.strUDID, sizeof info.strUDID, CardUdid(card));
    info.iBusNumber = card.bus;
    info.iDeviceNumber = card.device;
    info.iFunctionNumber = card.function;
    info.iVendorID = card.vendorId == 0x1002 ? 1002 : card.vendorId;
    CopyText(info.strAdapterName, sizeof info.strAdapterName, CardName(card, ids));
    CopyText(info.strDisplayName, sizeof info.strDisplayName, card.address);
    info.iPresent = 1;
    info.iExist = 1;
    char pnp[96];
    std::snprintf(pnp, sizeof pnp, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", card.vendorId, card.deviceId,
                  card.subsystemId, card.subsystemVendorId, card.revision);
    CopyText(info.strPNPString, sizeof info.strPNPString, pnp);
    info.iOSDisplayIndex = -1;
  }
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Adapter_Active_Get(ADL_CONTEXT_HANDLE context, int index, int* active) {
  ADAPTER_CALL();
  if (active == nullptr) return ADL_ERR_NULL_POINTER;
  *active = 1;  // the driver is bound to it
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Overdrive_Caps(ADL_CONTEXT_HANDLE context, int index, int* supported, int* enabled,
                                        int* version) {
  ADAPTER_CALL();
  if (supported == nullptr || enabled == nullptr || version == nullptr) return ADL_ERR_NULL_POINTER;
  const int od = OverdriveVersion(*card);
  if (od == 0) return ADL_ERR_NOT_SUPPORTED;
  *supported = 1;
  *enabled = 1;
  *version = od;
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Adapter_VRAMUsage_Get(ADL_CONTEXT_HANDLE context, int index, int* used) {
  ADAPTER_CALL();
  if (used == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<long long> bytes = DeviceValue(*card, "mem_info_vram_used");
  if (!bytes) return ADL_ERR_NOT_SUPPORTED;
  *used = static_cast<int>(std::min<long long>(*bytes / (1024 * 1024), 0x7FFFFFFF));
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Adapter_MemoryInfo_Get(ADL_CONTEXT_HANDLE context, int index, ADLMemoryInfo* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<long long> bytes = DeviceValue(*card, "mem_info_vram_total");
  if (!bytes) return ADL_ERR_NOT_SUPPORTED;
  std::memset(out, 0, sizeof *out);
  out->iMemorySize = *bytes;
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Adapter_VideoBiosInfo_Get(ADL_CONTEXT_HANDLE context, int index, ADLBiosInfo* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<std::string> version = ReadAttribute(card->sysPath + "/vbios_version");
  if (!version) return ADL_ERR_NOT_SUPPORTED;
  std::memset(out, 0, sizeof *out);
  CopyText(out->strVersion, sizeof out->strVersion, Trim(*version));
  return ADL_OK;
}

// ---- I2C: the line table picks the card's bus

LINUXADL_EXPORT int ADL2_Display_WriteAndReadI2C(ADL_CONTEXT_HANDLE context, int index, ADLI2C* request) {
  std::optional<I2cBus> bus;
  GpuCard owner;
  {
    ADAPTER_CALL();
    if (request == nullptr) return ADL_ERR_NULL_POINTER;
    if (request->iSize != static_cast<int>(sizeof(ADLI2C))) return ADL_ERR_INVALID_PARAM_SIZE;
    const bool write = request->iAction == ADL_DL_I2C_ACTIONWRITE;
    if ((!write && request->iAction != ADL_DL_I2C_ACTIONREAD) || request->iAddress < 0 || request->iAddress > 0xFF ||
        request->iOffset < 0 || request->iOffset > 0xFF || request->iDataSize < 0 ||
        request->iDataSize > (write ? kMaxWrite : kMaxRead) || (!write && request->iDataSize == 0))
      return ADL_ERR_INVALID_PARAM;
    if (request->iDataSize > 0 && request->pcData == nullptr) return ADL_ERR_NULL_POINTER;
    if (ReservedAddress((request->iAddress >> 1) & 0x7F)) return ADL_ERR_INVALID_PARAM;
    bus = BusForLine(s.lines, *card, request->iLine);
    if (!bus) return ADL_ERR_NOT_SUPPORTED;  // no bus for this line on this board
    owner = *card;
  }
  // The transfer runs without the lock: it may take up to the bus's time limit.
  auto* data = reinterpret_cast<std::uint8_t*>(request->pcData);
  const int address7 = (request->iAddress >> 1) & 0x7F;
  const auto reg = static_cast<std::uint8_t>(request->iOffset);
  // The number was worked out when the context was made; the kernel may have
  // given it to another adapter since (a card unplugged, a driver rebound).
  const I2cTarget target{bus->node, bus->number, [&owner, &bus] { return BusBelongsToCard(owner, *bus); }};
  const I2cOutcome outcome = request->iAction == ADL_DL_I2C_ACTIONWRITE
                                 ? I2cWrite(target, address7, reg, data, request->iDataSize)
                                 : I2cRead(target, address7, reg, data, request->iDataSize);
  return outcome == I2cOutcome::Done ? ADL_OK : ADL_ERR;
}

// ---- overdrive 8

LINUXADL_EXPORT int ADL2_Overdrive8_Init_SettingX2_Get(ADL_CONTEXT_HANDLE context, int index, int* caps, int* count,
                                                       ADLOD8SingleInitSetting** list) {
  ADAPTER_CALL();
  if (caps == nullptr || count == nullptr || list == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<Od8State> od = ReadOd8(*card);
  if (!od) return ADL_ERR_NOT_SUPPORTED;
  *list = static_cast<ADLOD8SingleInitSetting*>(s.callback(static_cast<int>(sizeof od->init)));
  if (*list == nullptr) return ADL_ERR;
  std::memcpy(*list, od->init, sizeof od->init);
  *caps = od->caps;
  *count = OD8_COUNT;
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Overdrive8_Init_Setting_Get(ADL_CONTEXT_HANDLE context, int index, ADLOD8InitSetting* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<Od8State> od = ReadOd8(*card);
  if (!od) return ADL_ERR_NOT_SUPPORTED;
  out->count = OD8_COUNT;
  out->overdrive8Capabilities = od->caps;
  std::memcpy(out->od8SettingTable, od->init, sizeof od->init);
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Overdrive8_Current_SettingX2_Get(ADL_CONTEXT_HANDLE context, int index, int* count,
                                                          int** list) {
  ADAPTER_CALL();
  if (count == nullptr || list == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<Od8State> od = ReadOd8(*card);
  if (!od) return ADL_ERR_NOT_SUPPORTED;
  *list = static_cast<int*>(s.callback(static_cast<int>(sizeof od->current)));
  if (*list == nullptr) return ADL_ERR;
  std::memcpy(*list, od->current, sizeof od->current);
  *count = OD8_COUNT;
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Overdrive8_Current_Setting_Get(ADL_CONTEXT_HANDLE context, int index,
                                                        ADLOD8CurrentSetting* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<Od8State> od = ReadOd8(*card);
  if (!od) return ADL_ERR_NOT_SUPPORTED;
  out->count = OD8_COUNT;
  std::memcpy(out->Od8SettingTable, od->current, sizeof od->current);
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_New_QueryPMLogData_Get(ADL_CONTEXT_HANDLE context, int index, ADLPMLogDataOutput* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  std::memset(out, 0, sizeof *out);
  out->size = static_cast<int>(sizeof *out);
  auto put = [out](int slot, std::optional<int> value) {
    if (value) out->sensors[slot] = {1, *value};
  };
  auto mhz = [](std::optional<int> tenKHz) { return tenKHz ? std::optional<int>(*tenKHz / 100) : std::nullopt; };
  put(ADL_PMLOG_CLK_GFXCLK, mhz(CurrentClock(*card, true)));
  put(ADL_PMLOG_CLK_MEMCLK, mhz(CurrentClock(*card, false)));
  // The driver labels its temperatures; without labels temp1 is the edge.
  for (int n = 1; n <= 8; ++n) {
    const std::string input = "temp" + std::to_string(n) + "_input";
    const std::optional<int> t = HwmonValue(*card, input.c_str());
    if (!t) continue;
    const std::string label = Trim(ReadAttribute(card->hwmonPath + "/temp" + std::to_string(n) + "_label").value_or(""));
    const int slot = label == "junction" ? ADL_PMLOG_TEMPERATURE_HOTSPOT
                     : label == "mem"    ? ADL_PMLOG_TEMPERATURE_MEM
                     : label == "edge" || (label.empty() && n == 1) ? ADL_PMLOG_TEMPERATURE_EDGE
                                                                    : -1;
    if (slot >= 0) put(slot, *t / 1000);
  }
  put(ADL_PMLOG_FAN_RPM, HwmonValue(*card, "fan1_input"));
  if (const int percent = FanPercent(*card); percent >= 0) put(ADL_PMLOG_FAN_PERCENTAGE, percent);
  put(ADL_PMLOG_INFO_ACTIVITY_GFX, GpuBusyPercent(*card));
  // Newer cards show the power now as power1_input and have no average.
  std::optional<int> uw = HwmonValue(*card, "power1_average");
  if (!uw) uw = HwmonValue(*card, "power1_input");
  if (uw) put(ADL_PMLOG_ASIC_POWER, *uw / 1000000);
  return ADL_OK;
}

// ---- overdrive N (7)

LINUXADL_EXPORT int ADL2_OverdriveN_CapabilitiesX2_Get(ADL_CONTEXT_HANDLE context, int index,
                                                       ADLODNCapabilitiesX2* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<ADLODNCapabilitiesX2> caps = ReadOdnCaps(*card);
  if (!caps) return ADL_ERR_NOT_SUPPORTED;
  *out = *caps;
  return ADL_OK;
}

namespace {

int GetLevels(ADL_CONTEXT_HANDLE context, int index, ADLODNPerformanceLevelsX2* levels, bool engine) {
  ADAPTER_CALL();
  if (levels == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<std::vector<ADLODNPerformanceLevelX2>> read = ReadOdnLevels(*card, engine);
  if (!read) return ADL_ERR_NOT_SUPPORTED;
  // The caller's record says how many levels it holds; both must agree.
  const int n = levels->iNumberOfPerformanceLevels;
  if (n < 1 || n > 256 || levels->iSize < static_cast<int>(kPerformanceLevelsHeaderSize) + n * 16)
    return ADL_ERR_INVALID_PARAM_SIZE;
  for (int i = 0; i < n; ++i)
    levels->aLevels[i] = static_cast<std::size_t>(i) < read->size() ? (*read)[static_cast<std::size_t>(i)]
                                                                    : ADLODNPerformanceLevelX2{};
  return ADL_OK;
}

}  // namespace

LINUXADL_EXPORT int ADL2_OverdriveN_SystemClocksX2_Get(ADL_CONTEXT_HANDLE c, int i, ADLODNPerformanceLevelsX2* l) {
  return GetLevels(c, i, l, true);
}
LINUXADL_EXPORT int ADL2_OverdriveN_MemoryClocksX2_Get(ADL_CONTEXT_HANDLE c, int i, ADLODNPerformanceLevelsX2* l) {
  return GetLevels(c, i, l, false);
}

LINUXADL_EXPORT int ADL2_OverdriveN_PowerLimit_Get(ADL_CONTEXT_HANDLE context, int index,
                                                   ADLODNPowerLimitSetting* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<PowerPercent> p = ReadPowerPercent(*card);
  if (!p) return ADL_ERR_NOT_SUPPORTED;
  const std::optional<int> crit = HwmonValue(*card, "temp1_crit");
  *out = {ODNControlType_Current, p->current, crit && *crit > 0 ? *crit / 1000 : 0};
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_OverdriveN_Temperature_Get(ADL_CONTEXT_HANDLE context, int index, int, int* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<int> t = HwmonValue(*card, "temp1_input");  // millidegrees, as the library gives them
  if (!t) return ADL_ERR_NOT_SUPPORTED;
  *out = *t;
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_OverdriveN_PerformanceStatus_Get(ADL_CONTEXT_HANDLE context, int index,
                                                          ADLODNPerformanceStatus* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<int> core = CurrentClock(*card, true);
  if (!core) return ADL_ERR_NOT_SUPPORTED;
  *out = ADLODNPerformanceStatus{};
  out->iCoreClock = *core;
  out->iMemoryClock = CurrentClock(*card, false).value_or(0);
  out->iGPUActivityPercent = GpuBusyPercent(*card).value_or(0);
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_OverdriveN_FanControl_Get(ADL_CONTEXT_HANDLE context, int index, ADLODNFanControl* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const std::optional<int> rpm = HwmonValue(*card, "fan1_input");
  if (!rpm) return ADL_ERR_NOT_SUPPORTED;
  *out = ADLODNFanControl{};
  out->iMode = ODNControlType_Current;
  out->iCurrentFanSpeed = *rpm;
  out->iTargetFanSpeed = HwmonValue(*card, "fan1_target").value_or(*rpm);
  out->iMinFanLimit = HwmonValue(*card, "fan1_min").value_or(0);
  return ADL_OK;
}

// ---- overdrive 5 and 6: the GPU's thermal controller is its hwmon

LINUXADL_EXPORT int ADL2_Overdrive5_ThermalDevices_Enum(ADL_CONTEXT_HANDLE context, int index, int controller,
                                                        ADLThermalControllerInfo* io) {
  ADAPTER_CALL();
  if (io == nullptr) return ADL_ERR_NULL_POINTER;
  if (io->iSize != static_cast<int>(sizeof(ADLThermalControllerInfo))) return ADL_ERR_INVALID_PARAM_SIZE;
  if (controller != 0 || card->hwmonPath.empty()) return kNoMoreControllers;
  io->iThermalDomain = ADL_DL_THERMAL_DOMAIN_GPU;
  io->iDomainIndex = 0;
  io->iFlags = HwmonValue(*card, "pwm1") ? 2 : 0;  // fan control present
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Overdrive5_FanSpeed_Get(ADL_CONTEXT_HANDLE context, int index, int controller,
                                                 ADLFanSpeedValue* io) {
  ADAPTER_CALL();
  if (io == nullptr) return ADL_ERR_NULL_POINTER;
  if (controller != 0) return ADL_ERR_INVALID_PARAM;
  if (io->iSpeedType == ADL_DL_FANCTRL_SPEED_TYPE_PERCENT) {
    const int percent = FanPercent(*card);
    if (percent < 0) return ADL_ERR_NOT_SUPPORTED;
    io->iFanSpeed = percent;
  } else if (io->iSpeedType == ADL_DL_FANCTRL_SPEED_TYPE_RPM) {
    const std::optional<int> rpm = HwmonValue(*card, "fan1_input");
    if (!rpm) return ADL_ERR_NOT_SUPPORTED;
    io->iFanSpeed = *rpm;
  } else {
    return ADL_ERR_INVALID_PARAM;
  }
  io->iFlags = FanUserDefined(*card) ? ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED : 0;
  return ADL_OK;
}

LINUXADL_EXPORT int ADL2_Overdrive6_FanSpeed_Get(ADL_CONTEXT_HANDLE context, int index, ADLOD6FanSpeedInfo* out) {
  ADAPTER_CALL();
  if (out == nullptr) return ADL_ERR_NULL_POINTER;
  const int percent = FanPercent(*card);
  const std::optional<int> rpm = HwmonValue(*card, "fan1_input");
  if (percent < 0 && !rpm) return ADL_ERR_NOT_SUPPORTED;
  *out = ADLOD6FanSpeedInfo{};
  if (percent >= 0) {
    out->iSpeedType |= ADL_OD6_FANSPEED_TYPE_PERCENT;
    out->iFanSpeedPercent = percent;
  }
  if (rpm) {
    out->iSpeedType |= ADL_OD6_FANSPEED_TYPE_RPM;
    out->iFanSpeedRPM = *rpm;
  }
  if (FanUserDefined(*card)) out->iSpeedType |= ADL_OD6_FANSPEED_USER_DEFINED;
  return ADL_OK;
}
