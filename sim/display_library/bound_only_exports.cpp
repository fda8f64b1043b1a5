// The entry points the stand-in exports only so that binding finds them:
// the program never calls them. Generated from the binding's name list.
#include <vector>

#include "adl_interface/adl_records.h"
#include "display_library/self_exports.h"

#ifdef _WIN32
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

STANDIN_EXPORT int ADL_Main_Control_Create() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL_Main_Control_Destroy() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Main_ControlX2_Create() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Main_Control_Refresh() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Main_Control_GetProcAddress() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Graphics_Versions_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Graphics_VersionsX2_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Graphics_Platform_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_Aspects_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Flush_Driver_Data() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_AdapterInfoX2_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_ASICFamilyType_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_Speed_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_Speed_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_Speed_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_Accessibility_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_ID_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_AdapterX2_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_VariBright_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_VariBrightEnable_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_VariBrightLevel_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_VariBrightLevel_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_DriverSettings_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_DriverSettings_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_TRNG_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_DeviceID_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_AdapterInfoX4_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Adapter_AdapterInfoX3_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_CurrentActivity_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_Temperature_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_FanSpeedInfo_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_ODParameters_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_ODPerformanceLevels_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_ODPerformanceLevels_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_PowerControl_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_PowerControlInfo_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_PowerControl_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_PowerControl_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_PowerControlAbsValue_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_PowerControlAbsValue_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive5_PowerControlAbsValue_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_Capabilities_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_StateInfo_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_State_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_State_Reset() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_CurrentStatus_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_ThermalController_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_Temperature_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_FanSpeed_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_FanSpeed_Reset() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_PowerControl_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_PowerControlInfo_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_PowerControl_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_PowerControl_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_VoltageControlInfo_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_VoltageControl_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_VoltageControl_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_CapabilitiesEx_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_StateEx_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_StateEx_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_ThermalLimitUnlock_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_ThermalLimitUnlock_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_AdvancedFan_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_TargetTemperatureRangeInfo_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_TargetTemperatureData_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_TargetTemperatureData_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_FanPWMLimitRangeInfo_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_FanPWMLimitData_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_FanPWMLimitData_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_CurrentPower_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_TemperatureEx_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Overdrive6_ControlI2C() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_SystemClocks_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_SystemClocks_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_MemoryClocks_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_MemoryClocks_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_Test_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_CountOfEvents_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_CustomFan_Caps() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_CustomFan_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_CustomFan_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_MemoryTimingLevel_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_MemoryTimingLevel_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_ZeroRPMFan_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_ZeroRPMFan_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_SettingsExt_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_OverdriveN_SettingsExt_Set() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL2_Display_WriteAndReadI2CRev_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL_Display_WriteAndReadI2CRev_Get() { return ADL_ERR_NOT_SUPPORTED; }
STANDIN_EXPORT int ADL_Display_WriteAndReadI2C() { return ADL_ERR_NOT_SUPPORTED; }

const std::vector<const char*>& ExportedNames() {
  static const std::vector<const char*> names = {
      "ADL_Main_Control_Create",
      "ADL_Main_Control_Destroy",
      "ADL2_Main_ControlX2_Create",
      "ADL2_Main_Control_Create",
      "ADL2_Main_Control_Refresh",
      "ADL2_Main_Control_Destroy",
      "ADL2_Main_Control_GetProcAddress",
      "ADL2_Graphics_Versions_Get",
      "ADL2_Graphics_VersionsX2_Get",
      "ADL2_Graphics_Platform_Get",
      "ADL2_Overdrive_Caps",
      "ADL2_Adapter_Active_Get",
      "ADL2_Adapter_Aspects_Get",
      "ADL2_Adapter_NumberOfAdapters_Get",
      "ADL2_Flush_Driver_Data",
      "ADL2_Adapter_AdapterInfo_Get",
      "ADL2_Adapter_AdapterInfoX2_Get",
      "ADL2_Adapter_ASICFamilyType_Get",
      "ADL2_Adapter_Speed_Caps",
      "ADL2_Adapter_Speed_Get",
      "ADL2_Adapter_Speed_Set",
      "ADL2_Adapter_Accessibility_Get",
      "ADL2_Adapter_VideoBiosInfo_Get",
      "ADL2_Adapter_ID_Get",
      "ADL2_AdapterX2_Caps",
      "ADL2_Adapter_VariBright_Caps",
      "ADL2_Adapter_VariBrightEnable_Set",
      "ADL2_Adapter_VariBrightLevel_Get",
      "ADL2_Adapter_VariBrightLevel_Set",
      "ADL2_Adapter_DriverSettings_Get",
      "ADL2_Adapter_DriverSettings_Set",
      "ADL2_Adapter_TRNG_Get",
      "ADL2_Adapter_DeviceID_Get",
      "ADL2_Adapter_VRAMUsage_Get",
      "ADL2_Adapter_AdapterInfoX4_Get",
      "ADL2_Adapter_AdapterInfoX3_Get",
      "ADL2_Adapter_MemoryInfo_Get",
      "ADL2_Overdrive5_CurrentActivity_Get",
      "ADL2_Overdrive5_ThermalDevices_Enum",
      "ADL2_Overdrive5_Temperature_Get",
      "ADL2_Overdrive5_FanSpeedInfo_Get",
      "ADL2_Overdrive5_FanSpeed_Get",
      "ADL2_Overdrive5_FanSpeed_Set",
      "ADL2_Overdrive5_FanSpeedToDefault_Set",
      "ADL2_Overdrive5_ODParameters_Get",
      "ADL2_Overdrive5_ODPerformanceLevels_Get",
      "ADL2_Overdrive5_ODPerformanceLevels_Set",
      "ADL2_Overdrive5_PowerControl_Caps",
      "ADL2_Overdrive5_PowerControlInfo_Get",
      "ADL2_Overdrive5_PowerControl_Get",
      "ADL2_Overdrive5_PowerControl_Set",
      "ADL2_Overdrive5_PowerControlAbsValue_Caps",
      "ADL2_Overdrive5_PowerControlAbsValue_Get",
      "ADL2_Overdrive5_PowerControlAbsValue_Set",
      "ADL2_Overdrive6_Capabilities_Get",
      "ADL2_Overdrive6_StateInfo_Get",
      "ADL2_Overdrive6_State_Set",
      "ADL2_Overdrive6_State_Reset",
      "ADL2_Overdrive6_CurrentStatus_Get",
      "ADL2_Overdrive6_ThermalController_Caps",
      "ADL2_Overdrive6_Temperature_Get",
      "ADL2_Overdrive6_FanSpeed_Get",
      "ADL2_Overdrive6_FanSpeed_Set",
      "ADL2_Overdrive6_FanSpeed_Reset",
      "ADL2_Overdrive6_PowerControl_Caps",
      "ADL2_Overdrive6_PowerControlInfo_Get",
      "ADL2_Overdrive6_PowerControl_Get",
      "ADL2_Overdrive6_PowerControl_Set",
      "ADL2_Overdrive6_VoltageControlInfo_Get",
      "ADL2_Overdrive6_VoltageControl_Get",
      "ADL2_Overdrive6_VoltageControl_Set",
      "ADL2_Overdrive6_CapabilitiesEx_Get",
      "ADL2_Overdrive6_StateEx_Get",
      "ADL2_Overdrive6_StateEx_Set",
      "ADL2_Overdrive6_ThermalLimitUnlock_Set",
      "ADL2_Overdrive6_ThermalLimitUnlock_Get",
      "ADL2_Overdrive6_AdvancedFan_Caps",
      "ADL2_Overdrive6_TargetTemperatureRangeInfo_Get",
      "ADL2_Overdrive6_TargetTemperatureData_Get",
      "ADL2_Overdrive6_TargetTemperatureData_Set",
      "ADL2_Overdrive6_FanPWMLimitRangeInfo_Get",
      "ADL2_Overdrive6_FanPWMLimitData_Get",
      "ADL2_Overdrive6_FanPWMLimitData_Set",
      "ADL2_Overdrive6_CurrentPower_Get",
      "ADL2_Overdrive6_TemperatureEx_Get",
      "ADL2_Overdrive6_ControlI2C",
      "ADL2_OverdriveN_CapabilitiesX2_Get",
      "ADL2_OverdriveN_SystemClocks_Get",
      "ADL2_OverdriveN_SystemClocks_Set",
      "ADL2_OverdriveN_SystemClocksX2_Get",
      "ADL2_OverdriveN_SystemClocksX2_Set",
      "ADL2_OverdriveN_MemoryClocksX2_Get",
      "ADL2_OverdriveN_MemoryClocksX2_Set",
      "ADL2_OverdriveN_MemoryClocks_Get",
      "ADL2_OverdriveN_MemoryClocks_Set",
      "ADL2_OverdriveN_FanControl_Get",
      "ADL2_OverdriveN_FanControl_Set",
      "ADL2_OverdriveN_PowerLimit_Get",
      "ADL2_OverdriveN_PowerLimit_Set",
      "ADL2_OverdriveN_Temperature_Get",
      "ADL2_OverdriveN_PerformanceStatus_Get",
      "ADL2_OverdriveN_Test_Set",
      "ADL2_OverdriveN_CountOfEvents_Get",
      "ADL2_CustomFan_Caps",
      "ADL2_CustomFan_Get",
      "ADL2_CustomFan_Set",
      "ADL2_OverdriveN_MemoryTimingLevel_Get",
      "ADL2_OverdriveN_MemoryTimingLevel_Set",
      "ADL2_OverdriveN_ZeroRPMFan_Get",
      "ADL2_OverdriveN_ZeroRPMFan_Set",
      "ADL2_OverdriveN_SettingsExt_Get",
      "ADL2_OverdriveN_SettingsExt_Set",
      "ADL2_Overdrive8_Init_Setting_Get",
      "ADL2_Overdrive8_Current_Setting_Get",
      "ADL2_Overdrive8_Setting_Set",
      "ADL2_New_QueryPMLogData_Get",
      "ADL2_Overdrive8_Init_SettingX2_Get",
      "ADL2_Overdrive8_Current_SettingX2_Get",
      "ADL2_Display_WriteAndReadI2CRev_Get",
      "ADL_Display_WriteAndReadI2CRev_Get",
      "ADL2_Display_WriteAndReadI2C",
      "ADL_Display_WriteAndReadI2C",
  };
  return names;
}
