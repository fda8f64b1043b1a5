#include "adapters/adl.h"
#include "adapters/adl_recording.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "hwaccess/debug_console.h"
#include "platform/files.h"

namespace {

// No machine has this many logical adapters; a larger count is a library
// fault. It bounds every walk over the adapters, and the table's byte size
// must fit the library's int.
constexpr int kMaxAdapters = 1024;

template <typename F>
void Bind(const std::map<std::string, platform::Procedure>& map, const char* name, F& slot) {
  auto it = map.find(name);
  slot = it == map.end() ? nullptr : reinterpret_cast<F>(it->second);
}

}  // namespace

void* TLV_ADL_CALLBACK AllocAdlMemory(int size) {
  if (size < 1) return nullptr;
  return std::malloc(static_cast<std::size_t>(size));
}

void FreeAdlMemory(void* block) { std::free(block); }

const std::vector<const char*>& TADL::EntryPointNames() {
  static const std::vector<const char*> names = {
      // Main control
      "ADL_Main_Control_Create", "ADL_Main_Control_Destroy", "ADL2_Main_ControlX2_Create",
      "ADL2_Main_Control_Create", "ADL2_Main_Control_Refresh", "ADL2_Main_Control_Destroy",
      "ADL2_Main_Control_GetProcAddress",
      // Graphics versions
      "ADL2_Graphics_Versions_Get", "ADL2_Graphics_VersionsX2_Get", "ADL2_Graphics_Platform_Get",
      // Overdrive capability
      "ADL2_Overdrive_Caps",
      // Adapter
      "ADL2_Adapter_Active_Get", "ADL2_Adapter_Aspects_Get", "ADL2_Adapter_NumberOfAdapters_Get",
      "ADL2_Flush_Driver_Data", "ADL2_Adapter_AdapterInfo_Get", "ADL2_Adapter_AdapterInfoX2_Get",
      "ADL2_Adapter_ASICFamilyType_Get", "ADL2_Adapter_Speed_Caps", "ADL2_Adapter_Speed_Get",
      "ADL2_Adapter_Speed_Set", "ADL2_Adapter_Accessibility_Get", "ADL2_Adapter_VideoBiosInfo_Get",
      "ADL2_Adapter_ID_Get", "ADL2_AdapterX2_Caps", "ADL2_Adapter_VariBright_Caps",
      "ADL2_Adapter_VariBrightEnable_Set", "ADL2_Adapter_VariBrightLevel_Get", "ADL2_Adapter_VariBrightLevel_Set",
      "ADL2_Adapter_DriverSettings_Get", "ADL2_Adapter_DriverSettings_Set", "ADL2_Adapter_TRNG_Get",
      "ADL2_Adapter_DeviceID_Get", "ADL2_Adapter_VRAMUsage_Get", "ADL2_Adapter_AdapterInfoX4_Get",
      "ADL2_Adapter_AdapterInfoX3_Get", "ADL2_Adapter_MemoryInfo_Get",
      // Overdrive 5
      "ADL2_Overdrive5_CurrentActivity_Get", "ADL2_Overdrive5_ThermalDevices_Enum",
      "ADL2_Overdrive5_Temperature_Get", "ADL2_Overdrive5_FanSpeedInfo_Get", "ADL2_Overdrive5_FanSpeed_Get",
      "ADL2_Overdrive5_FanSpeed_Set", "ADL2_Overdrive5_FanSpeedToDefault_Set", "ADL2_Overdrive5_ODParameters_Get",
      "ADL2_Overdrive5_ODPerformanceLevels_Get", "ADL2_Overdrive5_ODPerformanceLevels_Set",
      "ADL2_Overdrive5_PowerControl_Caps", "ADL2_Overdrive5_PowerControlInfo_Get",
      "ADL2_Overdrive5_PowerControl_Get", "ADL2_Overdrive5_PowerControl_Set",
      "ADL2_Overdrive5_PowerControlAbsValue_Caps", "ADL2_Overdrive5_PowerControlAbsValue_Get",
      "ADL2_Overdrive5_PowerControlAbsValue_Set",
      // Overdrive 6
      "ADL2_Overdrive6_Capabilities_Get", "ADL2_Overdrive6_StateInfo_Get", "ADL2_Overdrive6_State_Set",
      "ADL2_Overdrive6_State_Reset", "ADL2_Overdrive6_CurrentStatus_Get", "ADL2_Overdrive6_ThermalController_Caps",
      "ADL2_Overdrive6_Temperature_Get", "ADL2_Overdrive6_FanSpeed_Get", "ADL2_Overdrive6_FanSpeed_Set",
      "ADL2_Overdrive6_FanSpeed_Reset", "ADL2_Overdrive6_PowerControl_Caps", "ADL2_Overdrive6_PowerControlInfo_Get",
      "ADL2_Overdrive6_PowerControl_Get", "ADL2_Overdrive6_PowerControl_Set",
      "ADL2_Overdrive6_VoltageControlInfo_Get", "ADL2_Overdrive6_VoltageControl_Get",
      "ADL2_Overdrive6_VoltageControl_Set", "ADL2_Overdrive6_CapabilitiesEx_Get", "ADL2_Overdrive6_StateEx_Get",
      "ADL2_Overdrive6_StateEx_Set", "ADL2_Overdrive6_ThermalLimitUnlock_Set",
      "ADL2_Overdrive6_ThermalLimitUnlock_Get", "ADL2_Overdrive6_AdvancedFan_Caps",
      "ADL2_Overdrive6_TargetTemperatureRangeInfo_Get", "ADL2_Overdrive6_TargetTemperatureData_Get",
      "ADL2_Overdrive6_TargetTemperatureData_Set", "ADL2_Overdrive6_FanPWMLimitRangeInfo_Get",
      "ADL2_Overdrive6_FanPWMLimitData_Get", "ADL2_Overdrive6_FanPWMLimitData_Set",
      "ADL2_Overdrive6_CurrentPower_Get", "ADL2_Overdrive6_TemperatureEx_Get", "ADL2_Overdrive6_ControlI2C",
      // Overdrive N and custom fan
      "ADL2_OverdriveN_CapabilitiesX2_Get", "ADL2_OverdriveN_SystemClocks_Get", "ADL2_OverdriveN_SystemClocks_Set",
      "ADL2_OverdriveN_SystemClocksX2_Get", "ADL2_OverdriveN_SystemClocksX2_Set",
      "ADL2_OverdriveN_MemoryClocksX2_Get", "ADL2_OverdriveN_MemoryClocksX2_Set",
      "ADL2_OverdriveN_MemoryClocks_Get", "ADL2_OverdriveN_MemoryClocks_Set", "ADL2_OverdriveN_FanControl_Get",
      "ADL2_OverdriveN_FanControl_Set", "ADL2_OverdriveN_PowerLimit_Get", "ADL2_OverdriveN_PowerLimit_Set",
      "ADL2_OverdriveN_Temperature_Get", "ADL2_OverdriveN_PerformanceStatus_Get", "ADL2_OverdriveN_Test_Set",
      "ADL2_OverdriveN_CountOfEvents_Get", "ADL2_CustomFan_Caps", "ADL2_CustomFan_Get", "ADL2_CustomFan_Set",
      "ADL2_OverdriveN_MemoryTimingLevel_Get", "ADL2_OverdriveN_MemoryTimingLevel_Set",
      "ADL2_OverdriveN_ZeroRPMFan_Get", "ADL2_OverdriveN_ZeroRPMFan_Set", "ADL2_OverdriveN_SettingsExt_Get",
      "ADL2_OverdriveN_SettingsExt_Set",
      // Overdrive 8 and power-management log
      "ADL2_Overdrive8_Init_Setting_Get", "ADL2_Overdrive8_Current_Setting_Get", "ADL2_Overdrive8_Setting_Set",
      "ADL2_New_QueryPMLogData_Get", "ADL2_Overdrive8_Init_SettingX2_Get", "ADL2_Overdrive8_Current_SettingX2_Get",
      // Display I2C
      "ADL2_Display_WriteAndReadI2CRev_Get", "ADL_Display_WriteAndReadI2CRev_Get", "ADL2_Display_WriteAndReadI2C",
      "ADL_Display_WriteAndReadI2C",
  };
  return names;
}

TADL& TADL::Instance() {
  // Lives until the process ends, like the other process-wide objects: the
  // context is not destroyed, nor the library unloaded, behind main's back
  // while a detached thread or an exit handler may still use them.
  static TADL* const adl = new TADL(platform::GetProgramFolder());
  return *adl;
}

TADL::TADL(const std::string& programFolder) {
  loaded_ = LoadAdl(programFolder);
  RecordAdlLoad(libraryFile_, loaded_);
  if (loaded_) resolved_ = LoadFunctions();
  if (resolved_) initialised_ = Initialize();
}

TADL::~TADL() {
  if (initialised_) Finalize();
  library_.Free();
  loaded_ = false;
  entryPoints_.clear();
}

bool TADL::LoadLibraryFile(const std::string& name, bool systemOnly) {
  if (name.empty()) return false;
  if (!(systemOnly ? library_.LoadSystem(name) : library_.Load(name))) return false;
  libraryFile_ = name;
  return true;
}

bool TADL::LoadAdl(const std::string& programFolder) {
  const std::string native = platform::SharedLibraryFileName("atiadlxx");
  const std::string other = platform::SharedLibraryFileName("atiadlxy");
  // The program's own folder first: a copy beside the program wins over the system's.
  if (!programFolder.empty()) {
    std::string folder = programFolder;
    if (folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
    if (LoadLibraryFile(folder + native) || LoadLibraryFile(folder + other)) return true;
  }
  // Then only where the graphics driver installs it: on Windows the system
  // folder, never the current folder or PATH, which an elevated run started
  // from a folder the user can write would otherwise search.
  if (LoadLibraryFile(native, true)) {
    GetDebugConsole(false).WriteTagged(std::string("Load Library (x64)"), native, 10);
    return true;
  }
  if (LoadLibraryFile(other, true)) {
    GetDebugConsole(false).WriteTagged(std::string("Load Library (x32)"), other, 10);
    return true;
  }
  return false;
}

bool TADL::LoadFunctions() {
  if (!library_.Loaded()) return false;
  std::map<std::string, platform::Procedure> all;
  for (const char* name : EntryPointNames()) {
    const platform::Procedure address = library_.Symbol(name);
    all[name] = address;
    if (std::strcmp(name, "ADL_Main_Control_Create") != 0 && std::strcmp(name, "ADL_Main_Control_Destroy") != 0)
      entryPoints_[name] = address;
  }

  Bind(all, "ADL2_Main_Control_Create", api_.ADL2_Main_Control_Create);
  Bind(all, "ADL2_Main_Control_Destroy", api_.ADL2_Main_Control_Destroy);
  Bind(all, "ADL2_Adapter_NumberOfAdapters_Get", api_.ADL2_Adapter_NumberOfAdapters_Get);
  Bind(all, "ADL2_Adapter_AdapterInfo_Get", api_.ADL2_Adapter_AdapterInfo_Get);
  Bind(all, "ADL2_Adapter_Active_Get", api_.ADL2_Adapter_Active_Get);
  Bind(all, "ADL2_Overdrive_Caps", api_.ADL2_Overdrive_Caps);
  Bind(all, "ADL2_Adapter_VideoBiosInfo_Get", api_.ADL2_Adapter_VideoBiosInfo_Get);
  Bind(all, "ADL2_Adapter_MemoryInfo_Get", api_.ADL2_Adapter_MemoryInfo_Get);
  Bind(all, "ADL2_Adapter_VRAMUsage_Get", api_.ADL2_Adapter_VRAMUsage_Get);
  Bind(all, "ADL2_Display_WriteAndReadI2C", api_.ADL2_Display_WriteAndReadI2C);
  Bind(all, "ADL2_Overdrive5_ThermalDevices_Enum", api_.ADL2_Overdrive5_ThermalDevices_Enum);
  Bind(all, "ADL2_Overdrive5_FanSpeed_Get", api_.ADL2_Overdrive5_FanSpeed_Get);
  Bind(all, "ADL2_Overdrive5_FanSpeed_Set", api_.ADL2_Overdrive5_FanSpeed_Set);
  Bind(all, "ADL2_Overdrive5_FanSpeedToDefault_Set", api_.ADL2_Overdrive5_FanSpeedToDefault_Set);
  Bind(all, "ADL2_Overdrive6_FanSpeed_Get", api_.ADL2_Overdrive6_FanSpeed_Get);
  Bind(all, "ADL2_OverdriveN_CapabilitiesX2_Get", api_.ADL2_OverdriveN_CapabilitiesX2_Get);
  Bind(all, "ADL2_OverdriveN_SystemClocksX2_Get", api_.ADL2_OverdriveN_SystemClocksX2_Get);
  Bind(all, "ADL2_OverdriveN_SystemClocksX2_Set", api_.ADL2_OverdriveN_SystemClocksX2_Set);
  Bind(all, "ADL2_OverdriveN_MemoryClocksX2_Get", api_.ADL2_OverdriveN_MemoryClocksX2_Get);
  Bind(all, "ADL2_OverdriveN_MemoryClocksX2_Set", api_.ADL2_OverdriveN_MemoryClocksX2_Set);
  Bind(all, "ADL2_OverdriveN_FanControl_Get", api_.ADL2_OverdriveN_FanControl_Get);
  Bind(all, "ADL2_OverdriveN_FanControl_Set", api_.ADL2_OverdriveN_FanControl_Set);
  Bind(all, "ADL2_OverdriveN_PowerLimit_Get", api_.ADL2_OverdriveN_PowerLimit_Get);
  Bind(all, "ADL2_OverdriveN_PowerLimit_Set", api_.ADL2_OverdriveN_PowerLimit_Set);
  Bind(all, "ADL2_OverdriveN_Temperature_Get", api_.ADL2_OverdriveN_Temperature_Get);
  Bind(all, "ADL2_OverdriveN_PerformanceStatus_Get", api_.ADL2_OverdriveN_PerformanceStatus_Get);
  Bind(all, "ADL2_Overdrive8_Init_Setting_Get", api_.ADL2_Overdrive8_Init_Setting_Get);
  Bind(all, "ADL2_Overdrive8_Current_Setting_Get", api_.ADL2_Overdrive8_Current_Setting_Get);
  Bind(all, "ADL2_Overdrive8_Setting_Set", api_.ADL2_Overdrive8_Setting_Set);
  Bind(all, "ADL2_New_QueryPMLogData_Get", api_.ADL2_New_QueryPMLogData_Get);
  Bind(all, "ADL2_Overdrive8_Init_SettingX2_Get", api_.ADL2_Overdrive8_Init_SettingX2_Get);
  Bind(all, "ADL2_Overdrive8_Current_SettingX2_Get", api_.ADL2_Overdrive8_Current_SettingX2_Get);

  WrapAdlEntryPointsForRecording(api_);

  TDebugConsole& console = GetDebugConsole(false);
  for (const auto& [name, address] : entryPoints_) {
    if (address != nullptr) continue;
    missing_.push_back(name);
    console.WriteTagged(name, std::string("Fail"), 12);
    if (name.find("Overdrive8") != std::string::npos || name.find("QueryPMLogData") != std::string::npos)
      od8Complete_ = false;
    if (name.find("I2C") != std::string::npos) i2cComplete_ = false;
  }
  if (od8Complete_) console.WriteTagged(std::string("AdlLoadFunction"), std::string("OD8 APIs ... Support"), 10);
  if (i2cComplete_) console.WriteTagged(std::string("AdlLoadFunction"), std::string("I2C APIs ... Support"), 10);
  return true;
}

bool TADL::Initialize() {
  if (!resolved_ || api_.ADL2_Main_Control_Create == nullptr) return false;
  if (api_.ADL2_Main_Control_Create(AllocAdlMemory, 1, &context_) != ADL_OK) return false;
  generation_ = 2;
  if (api_.ADL2_Adapter_NumberOfAdapters_Get != nullptr) api_.ADL2_Adapter_NumberOfAdapters_Get(context_, &adapterCount_);
  if (adapterCount_ < 1 || adapterCount_ > kMaxAdapters) return false;
  GetDebugConsole(false).WriteTagged(std::string("AdlInitialize"),
                                     "Number of Adapters = " + std::to_string(adapterCount_), 10);
  if (api_.ADL2_Adapter_AdapterInfo_Get != nullptr) {
    adapterTable_.clear();
    adapterTable_.assign(static_cast<std::size_t>(adapterCount_), AdapterInfo{});
    const int bytes = adapterCount_ * static_cast<int>(sizeof(AdapterInfo));
    if (api_.ADL2_Adapter_AdapterInfo_Get(context_, adapterTable_.data(), bytes) != ADL_OK) return false;
  }
  return true;
}

bool TADL::Finalize() {
  if (!resolved_) return false;
  adapterTable_.clear();
  adapterTable_.shrink_to_fit();
  if (!initialised_) return false;
  if (generation_ == 2 && api_.ADL2_Main_Control_Destroy != nullptr &&
      api_.ADL2_Main_Control_Destroy(context_) == ADL_OK) {
    initialised_ = false;
    return true;
  }
  return false;
}
