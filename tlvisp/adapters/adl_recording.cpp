#include "adapters/adl_recording.h"

#include <cstdint>

#include "platform/recording.h"

namespace {

// The library's own entry points behind the wrappers.
ADL2_ADAPTER_NUMBEROFADAPTERS_GET g_numberOfAdapters = nullptr;
ADL2_ADAPTER_ADAPTERINFO_GET g_adapterInfo = nullptr;
ADL2_ADAPTER_ACTIVE_GET g_active = nullptr;
ADL2_OVERDRIVE_CAPS g_overdriveCaps = nullptr;
ADL2_DISPLAY_WRITEANDREADI2C g_i2c = nullptr;
ADL2_OVERDRIVEN_CAPABILITIESX2_GET g_odnCaps = nullptr;
ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 g_systemClocks = nullptr;
ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 g_memoryClocks = nullptr;
ADL2_OVERDRIVE5_THERMALDEVICES_ENUM g_thermal = nullptr;
ADL2_OVERDRIVE8_INIT_SETTINGX2_GET g_od8Init = nullptr;
ADL2_OVERDRIVE8_CURRENT_SETTINGX2_GET g_od8Current = nullptr;
ADL2_MAIN_CONTROL_CREATE g_create = nullptr;
ADL2_MAIN_CONTROL_DESTROY g_destroy = nullptr;
ADL2_OVERDRIVE8_INIT_SETTING_GET g_od8InitTable = nullptr;
ADL2_OVERDRIVE8_CURRENT_SETTING_GET g_od8CurrentTable = nullptr;
ADL2_OVERDRIVE8_SETTING_SET g_od8Set = nullptr;
ADL2_OVERDRIVE5_FANSPEED_GET g_fanSpeed = nullptr;

// Larger buffers than this are recorded by size only.
constexpr int kMaxRecordedBytes = 1 << 16;

void Write(const platform::RecordLine& line) {
  if (platform::Recording* recording = platform::CurrentRecording()) recording->Write(line);
}

int NumberOfAdapters(ADL_CONTEXT_HANDLE context, int* count) {
  const int result = g_numberOfAdapters(context, count);
  Write(platform::RecordLine("adl.call")
            .Str("entry", "ADL2_Adapter_NumberOfAdapters_Get")
            .Int("count", count != nullptr ? *count : 0)
            .Int("result", result));
  return result;
}

int AdapterInfoGet(ADL_CONTEXT_HANDLE context, AdapterInfo* table, int bytes) {
  const int result = g_adapterInfo(context, table, bytes);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Adapter_AdapterInfo_Get").Int("bytes", bytes).Int("record_size", static_cast<long long>(sizeof(AdapterInfo)));
  if (table != nullptr && bytes > 0 && bytes <= kMaxRecordedBytes)
    line.Hex("records", reinterpret_cast<const std::uint8_t*>(table), static_cast<std::size_t>(bytes));
  Write(line.Int("result", result));
  return result;
}

int Active(ADL_CONTEXT_HANDLE context, int adapter, int* active) {
  const int result = g_active(context, adapter, active);
  Write(platform::RecordLine("adl.call")
            .Str("entry", "ADL2_Adapter_Active_Get")
            .Int("adapter", adapter)
            .Int("active", active != nullptr ? *active : 0)
            .Int("result", result));
  return result;
}

int OverdriveCaps(ADL_CONTEXT_HANDLE context, int adapter, int* supported, int* enabled, int* version) {
  const int result = g_overdriveCaps(context, adapter, supported, enabled, version);
  Write(platform::RecordLine("adl.call")
            .Str("entry", "ADL2_Overdrive_Caps")
            .Int("adapter", adapter)
            .Int("supported", supported != nullptr ? *supported : 0)
            .Int("enabled", enabled != nullptr ? *enabled : 0)
            .Int("version", version != nullptr ? *version : 0)
            .Int("result", result));
  return result;
}

int I2C(ADL_CONTEXT_HANDLE context, int adapter, ADLI2C* transfer) {
  const bool sized = transfer != nullptr && transfer->pcData != nullptr && transfer->iDataSize > 0 &&
                     transfer->iDataSize <= kMaxRecordedBytes;
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Display_WriteAndReadI2C").Int("adapter", adapter);
  if (transfer != nullptr) {
    line.Int("line", transfer->iLine)
        .Int("address", transfer->iAddress)
        .Int("offset", transfer->iOffset)
        .Int("action", transfer->iAction)
        .Int("speed", transfer->iSpeed)
        .Int("size", transfer->iDataSize);
    if (sized)
      line.Hex("sent", reinterpret_cast<const std::uint8_t*>(transfer->pcData),
               static_cast<std::size_t>(transfer->iDataSize));
  }
  const int result = g_i2c(context, adapter, transfer);
  if (sized)
    line.Hex("received", reinterpret_cast<const std::uint8_t*>(transfer->pcData),
             static_cast<std::size_t>(transfer->iDataSize));
  Write(line.Int("result", result));
  return result;
}

template <typename T>
platform::RecordLine& Bytes(platform::RecordLine& line, const char* key, const T* data, long long size) {
  if (data != nullptr && size > 0 && size <= kMaxRecordedBytes)
    line.Hex(key, reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
  return line;
}

int OdnCaps(ADL_CONTEXT_HANDLE context, int adapter, ADLODNCapabilitiesX2* caps) {
  const int result = g_odnCaps(context, adapter, caps);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_OverdriveN_CapabilitiesX2_Get").Int("adapter", adapter);
  Write(Bytes(line, "record", caps, static_cast<long long>(sizeof *caps)).Int("result", result));
  return result;
}

int Levels(ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 get, const char* name, ADL_CONTEXT_HANDLE context, int adapter,
           ADLODNPerformanceLevelsX2* levels) {
  const int result = get(context, adapter, levels);
  platform::RecordLine line("adl.call");
  line.Str("entry", name).Int("adapter", adapter);
  // The buffer's own size field says how long it is.
  Write(Bytes(line, "record", levels, levels != nullptr ? levels->iSize : 0).Int("result", result));
  return result;
}
int SystemClocks(ADL_CONTEXT_HANDLE context, int adapter, ADLODNPerformanceLevelsX2* levels) {
  return Levels(g_systemClocks, "ADL2_OverdriveN_SystemClocksX2_Get", context, adapter, levels);
}
int MemoryClocks(ADL_CONTEXT_HANDLE context, int adapter, ADLODNPerformanceLevelsX2* levels) {
  return Levels(g_memoryClocks, "ADL2_OverdriveN_MemoryClocksX2_Get", context, adapter, levels);
}

int Thermal(ADL_CONTEXT_HANDLE context, int adapter, int index, ADLThermalControllerInfo* info) {
  const int result = g_thermal(context, adapter, index, info);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive5_ThermalDevices_Enum").Int("adapter", adapter).Int("index", index);
  Write(Bytes(line, "record", info, static_cast<long long>(sizeof *info)).Int("result", result));
  return result;
}

int Kept(int count) { return count > OD8_COUNT ? OD8_COUNT : count; }

int Od8Init(ADL_CONTEXT_HANDLE context, int adapter, int* caps, int* count, ADLOD8SingleInitSetting** list) {
  const int result = g_od8Init(context, adapter, caps, count, list);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive8_Init_SettingX2_Get")
      .Int("adapter", adapter)
      .Int("caps", caps != nullptr ? *caps : 0)
      .Int("count", count != nullptr ? *count : 0);
  // No further than the run itself reads: a list longer than the table is cut there.
  if (list != nullptr && count != nullptr && *count > 0)
    Bytes(line, "records", *list, static_cast<long long>(Kept(*count)) * static_cast<long long>(sizeof **list));
  Write(line.Int("result", result));
  return result;
}

int Od8Current(ADL_CONTEXT_HANDLE context, int adapter, int* count, int** list) {
  const int result = g_od8Current(context, adapter, count, list);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive8_Current_SettingX2_Get").Int("adapter", adapter).Int("count", count != nullptr ? *count : 0);
  if (list != nullptr && count != nullptr && *count > 0)
    Bytes(line, "values", *list, static_cast<long long>(Kept(*count)) * static_cast<long long>(sizeof **list));
  Write(line.Int("result", result));
  return result;
}

int Create(ADL_MAIN_MALLOC_CALLBACK callback, int threads, ADL_CONTEXT_HANDLE* context) {
  const int result = g_create(callback, threads, context);
  Write(platform::RecordLine("adl.call").Str("entry", "ADL2_Main_Control_Create").Int("threads", threads).Int("result", result));
  return result;
}

int Destroy(ADL_CONTEXT_HANDLE context) {
  const int result = g_destroy(context);
  Write(platform::RecordLine("adl.call").Str("entry", "ADL2_Main_Control_Destroy").Int("result", result));
  return result;
}

// The older overdrive 8 pair, used where the X2 calls are missing: one fixed-size table each.
int Od8InitTable(ADL_CONTEXT_HANDLE context, int adapter, ADLOD8InitSetting* table) {
  const int result = g_od8InitTable(context, adapter, table);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive8_Init_Setting_Get").Int("adapter", adapter);
  Write(Bytes(line, "record", table, static_cast<long long>(sizeof *table)).Int("result", result));
  return result;
}

int Od8CurrentTable(ADL_CONTEXT_HANDLE context, int adapter, ADLOD8CurrentSetting* table) {
  const int result = g_od8CurrentTable(context, adapter, table);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive8_Current_Setting_Get").Int("adapter", adapter);
  Write(Bytes(line, "record", table, static_cast<long long>(sizeof *table)).Int("result", result));
  return result;
}

int Od8Set(ADL_CONTEXT_HANDLE context, int adapter, ADLOD8SetSetting* request, ADLOD8CurrentSetting* current) {
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive8_Setting_Set").Int("adapter", adapter);
  Bytes(line, "request", request, static_cast<long long>(sizeof *request));
  const int result = g_od8Set(context, adapter, request, current);
  Write(Bytes(line, "record", current, static_cast<long long>(sizeof *current)).Int("result", result));
  return result;
}

int FanSpeed(ADL_CONTEXT_HANDLE context, int adapter, int controller, ADLFanSpeedValue* value) {
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive5_FanSpeed_Get").Int("adapter", adapter).Int("controller", controller);
  // The speed type asked for goes in inside the record.
  if (value != nullptr) line.Int("speed_type", value->iSpeedType);
  const int result = g_fanSpeed(context, adapter, controller, value);
  Write(Bytes(line, "record", value, static_cast<long long>(sizeof *value)).Int("result", result));
  return result;
}

// The other entry points, by shape: a record read (its bytes after the
// call), a record sent (its bytes before), each with the adapter first.
#define TLV_RECORD_GET(Type, Name, Record)                                                   \
  Type g_##Name = nullptr;                                                                   \
  int Name(ADL_CONTEXT_HANDLE context, int adapter, Record* record) {                        \
    const int result = g_##Name(context, adapter, record);                                  \
    platform::RecordLine line("adl.call");                                                   \
    line.Str("entry", #Name).Int("adapter", adapter);                                        \
    Write(Bytes(line, "record", record, static_cast<long long>(sizeof *record)).Int("result", result)); \
    return result;                                                                           \
  }
#define TLV_RECORD_SET(Type, Name, Record)                                                   \
  Type g_##Name = nullptr;                                                                   \
  int Name(ADL_CONTEXT_HANDLE context, int adapter, Record* request) {                       \
    platform::RecordLine line("adl.call");                                                   \
    line.Str("entry", #Name).Int("adapter", adapter);                                        \
    Bytes(line, "request", request, static_cast<long long>(sizeof *request));                \
    const int result = g_##Name(context, adapter, request);                                 \
    Write(line.Int("result", result));                                                       \
    return result;                                                                           \
  }

TLV_RECORD_GET(ADL2_ADAPTER_VIDEOBIOSINFO_GET, ADL2_Adapter_VideoBiosInfo_Get, ADLBiosInfo)
TLV_RECORD_GET(ADL2_ADAPTER_MEMORYINFO_GET, ADL2_Adapter_MemoryInfo_Get, ADLMemoryInfo)
TLV_RECORD_GET(ADL2_ADAPTER_VRAMUSAGE_GET, ADL2_Adapter_VRAMUsage_Get, int)
TLV_RECORD_GET(ADL2_OVERDRIVE6_FANSPEED_GET, ADL2_Overdrive6_FanSpeed_Get, ADLOD6FanSpeedInfo)
TLV_RECORD_GET(ADL2_OVERDRIVEN_FANCONTROL, ADL2_OverdriveN_FanControl_Get, ADLODNFanControl)
TLV_RECORD_SET(ADL2_OVERDRIVEN_FANCONTROL, ADL2_OverdriveN_FanControl_Set, ADLODNFanControl)
TLV_RECORD_GET(ADL2_OVERDRIVEN_POWERLIMIT, ADL2_OverdriveN_PowerLimit_Get, ADLODNPowerLimitSetting)
TLV_RECORD_SET(ADL2_OVERDRIVEN_POWERLIMIT, ADL2_OverdriveN_PowerLimit_Set, ADLODNPowerLimitSetting)
TLV_RECORD_GET(ADL2_OVERDRIVEN_PERFORMANCESTATUS_GET, ADL2_OverdriveN_PerformanceStatus_Get, ADLODNPerformanceStatus)
TLV_RECORD_GET(ADL2_NEW_QUERYPMLOGDATA_GET, ADL2_New_QueryPMLogData_Get, ADLPMLogDataOutput)
#undef TLV_RECORD_GET
#undef TLV_RECORD_SET

int SetLevels(ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 set, const char* name, ADL_CONTEXT_HANDLE context, int adapter,
              ADLODNPerformanceLevelsX2* levels) {
  platform::RecordLine line("adl.call");
  line.Str("entry", name).Int("adapter", adapter);
  Bytes(line, "request", levels, levels != nullptr ? levels->iSize : 0);
  const int result = set(context, adapter, levels);
  Write(line.Int("result", result));
  return result;
}
ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 g_setSystemClocks = nullptr;
ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 g_setMemoryClocks = nullptr;
int SetSystemClocks(ADL_CONTEXT_HANDLE context, int adapter, ADLODNPerformanceLevelsX2* levels) {
  return SetLevels(g_setSystemClocks, "ADL2_OverdriveN_SystemClocksX2_Set", context, adapter, levels);
}
int SetMemoryClocks(ADL_CONTEXT_HANDLE context, int adapter, ADLODNPerformanceLevelsX2* levels) {
  return SetLevels(g_setMemoryClocks, "ADL2_OverdriveN_MemoryClocksX2_Set", context, adapter, levels);
}

ADL2_OVERDRIVEN_TEMPERATURE_GET g_temperature = nullptr;
int Temperature(ADL_CONTEXT_HANDLE context, int adapter, int type, int* value) {
  const int result = g_temperature(context, adapter, type, value);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_OverdriveN_Temperature_Get").Int("adapter", adapter).Int("type", type);
  Write(Bytes(line, "record", value, static_cast<long long>(sizeof *value)).Int("result", result));
  return result;
}

ADL2_OVERDRIVE5_FANSPEED_SET g_fanSpeedSet = nullptr;
int FanSpeedSet(ADL_CONTEXT_HANDLE context, int adapter, int controller, ADLFanSpeedValue* value) {
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Overdrive5_FanSpeed_Set").Int("adapter", adapter).Int("controller", controller);
  Bytes(line, "request", value, static_cast<long long>(sizeof *value));
  const int result = g_fanSpeedSet(context, adapter, controller, value);
  Write(line.Int("result", result));
  return result;
}

ADL2_OVERDRIVE5_FANSPEEDTODEFAULT_SET g_fanDefault = nullptr;
int FanSpeedToDefault(ADL_CONTEXT_HANDLE context, int adapter, int controller) {
  const int result = g_fanDefault(context, adapter, controller);
  Write(platform::RecordLine("adl.call")
            .Str("entry", "ADL2_Overdrive5_FanSpeedToDefault_Set")
            .Int("adapter", adapter)
            .Int("controller", controller)
            .Int("result", result));
  return result;
}

template <typename F>
void Wrap(F& slot, F& original, F wrapper) {
  if (slot == nullptr) return;
  original = slot;
  slot = wrapper;
}

}  // namespace

void RecordAdlLoad(const std::string& file, bool loaded) {
  Write(platform::RecordLine("adl.load").Str("file", file).Bool("result", loaded));
}

void WrapAdlEntryPointsForRecording(AdlEntryPoints& api) {
  if (platform::CurrentRecording() == nullptr) return;
  Wrap(api.ADL2_Adapter_NumberOfAdapters_Get, g_numberOfAdapters, &NumberOfAdapters);
  Wrap(api.ADL2_Adapter_AdapterInfo_Get, g_adapterInfo, &AdapterInfoGet);
  Wrap(api.ADL2_Adapter_Active_Get, g_active, &Active);
  Wrap(api.ADL2_Overdrive_Caps, g_overdriveCaps, &OverdriveCaps);
  Wrap(api.ADL2_Display_WriteAndReadI2C, g_i2c, &I2C);
  Wrap(api.ADL2_OverdriveN_CapabilitiesX2_Get, g_odnCaps, &OdnCaps);
  Wrap(api.ADL2_OverdriveN_SystemClocksX2_Get, g_systemClocks, &SystemClocks);
  Wrap(api.ADL2_OverdriveN_MemoryClocksX2_Get, g_memoryClocks, &MemoryClocks);
  Wrap(api.ADL2_Overdrive5_ThermalDevices_Enum, g_thermal, &Thermal);
  Wrap(api.ADL2_Overdrive8_Init_SettingX2_Get, g_od8Init, &Od8Init);
  Wrap(api.ADL2_Overdrive8_Current_SettingX2_Get, g_od8Current, &Od8Current);
  Wrap(api.ADL2_Main_Control_Create, g_create, &Create);
  Wrap(api.ADL2_Main_Control_Destroy, g_destroy, &Destroy);
  Wrap(api.ADL2_Overdrive8_Init_Setting_Get, g_od8InitTable, &Od8InitTable);
  Wrap(api.ADL2_Overdrive8_Current_Setting_Get, g_od8CurrentTable, &Od8CurrentTable);
  Wrap(api.ADL2_Overdrive8_Setting_Set, g_od8Set, &Od8Set);
  Wrap(api.ADL2_Overdrive5_FanSpeed_Get, g_fanSpeed, &FanSpeed);
  // The rest of the bound entry points: every call the run can make is recorded.
  Wrap(api.ADL2_Adapter_VideoBiosInfo_Get, g_ADL2_Adapter_VideoBiosInfo_Get, &ADL2_Adapter_VideoBiosInfo_Get);
  Wrap(api.ADL2_Adapter_MemoryInfo_Get, g_ADL2_Adapter_MemoryInfo_Get, &ADL2_Adapter_MemoryInfo_Get);
  Wrap(api.ADL2_Adapter_VRAMUsage_Get, g_ADL2_Adapter_VRAMUsage_Get, &ADL2_Adapter_VRAMUsage_Get);
  Wrap(api.ADL2_Overdrive6_FanSpeed_Get, g_ADL2_Overdrive6_FanSpeed_Get, &ADL2_Overdrive6_FanSpeed_Get);
  Wrap(api.ADL2_OverdriveN_FanControl_Get, g_ADL2_OverdriveN_FanControl_Get, &ADL2_OverdriveN_FanControl_Get);
  Wrap(api.ADL2_OverdriveN_FanControl_Set, g_ADL2_OverdriveN_FanControl_Set, &ADL2_OverdriveN_FanControl_Set);
  Wrap(api.ADL2_OverdriveN_PowerLimit_Get, g_ADL2_OverdriveN_PowerLimit_Get, &ADL2_OverdriveN_PowerLimit_Get);
  Wrap(api.ADL2_OverdriveN_PowerLimit_Set, g_ADL2_OverdriveN_PowerLimit_Set, &ADL2_OverdriveN_PowerLimit_Set);
  Wrap(api.ADL2_OverdriveN_PerformanceStatus_Get, g_ADL2_OverdriveN_PerformanceStatus_Get,
       &ADL2_OverdriveN_PerformanceStatus_Get);
  Wrap(api.ADL2_New_QueryPMLogData_Get, g_ADL2_New_QueryPMLogData_Get, &ADL2_New_QueryPMLogData_Get);
  Wrap(api.ADL2_OverdriveN_SystemClocksX2_Set, g_setSystemClocks, &SetSystemClocks);
  Wrap(api.ADL2_OverdriveN_MemoryClocksX2_Set, g_setMemoryClocks, &SetMemoryClocks);
  Wrap(api.ADL2_OverdriveN_Temperature_Get, g_temperature, &Temperature);
  Wrap(api.ADL2_Overdrive5_FanSpeed_Set, g_fanSpeedSet, &FanSpeedSet);
  Wrap(api.ADL2_Overdrive5_FanSpeedToDefault_Set, g_fanDefault, &FanSpeedToDefault);
}
