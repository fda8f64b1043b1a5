// The binding to the graphics driver's display library: loads it at run
// time, binds its entry points by name, creates the library context and reads
// the adapter information table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "adl_interface/adl_records.h"
#include "platform/dynamic_library.h"

// The allocation callback handed to the library: size bytes from the heap
// (null for a size below 1); FreeAdlMemory gives them back.
void* TLV_ADL_CALLBACK AllocAdlMemory(int size);
void FreeAdlMemory(void* block);

// The entry points this program calls; null when the library lacks one.
struct AdlEntryPoints {
  ADL2_MAIN_CONTROL_CREATE ADL2_Main_Control_Create = nullptr;
  ADL2_MAIN_CONTROL_DESTROY ADL2_Main_Control_Destroy = nullptr;
  ADL2_ADAPTER_NUMBEROFADAPTERS_GET ADL2_Adapter_NumberOfAdapters_Get = nullptr;
  ADL2_ADAPTER_ADAPTERINFO_GET ADL2_Adapter_AdapterInfo_Get = nullptr;
  ADL2_ADAPTER_ACTIVE_GET ADL2_Adapter_Active_Get = nullptr;
  ADL2_OVERDRIVE_CAPS ADL2_Overdrive_Caps = nullptr;
  ADL2_ADAPTER_VIDEOBIOSINFO_GET ADL2_Adapter_VideoBiosInfo_Get = nullptr;
  ADL2_ADAPTER_MEMORYINFO_GET ADL2_Adapter_MemoryInfo_Get = nullptr;
  ADL2_ADAPTER_VRAMUSAGE_GET ADL2_Adapter_VRAMUsage_Get = nullptr;
  ADL2_DISPLAY_WRITEANDREADI2C ADL2_Display_WriteAndReadI2C = nullptr;
  ADL2_OVERDRIVE5_THERMALDEVICES_ENUM ADL2_Overdrive5_ThermalDevices_Enum = nullptr;
  ADL2_OVERDRIVE5_FANSPEED_GET ADL2_Overdrive5_FanSpeed_Get = nullptr;
  ADL2_OVERDRIVE5_FANSPEED_SET ADL2_Overdrive5_FanSpeed_Set = nullptr;
  ADL2_OVERDRIVE5_FANSPEEDTODEFAULT_SET ADL2_Overdrive5_FanSpeedToDefault_Set = nullptr;
  ADL2_OVERDRIVE6_FANSPEED_GET ADL2_Overdrive6_FanSpeed_Get = nullptr;
  ADL2_OVERDRIVEN_CAPABILITIESX2_GET ADL2_OverdriveN_CapabilitiesX2_Get = nullptr;
  ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 ADL2_OverdriveN_SystemClocksX2_Get = nullptr;
  ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 ADL2_OverdriveN_SystemClocksX2_Set = nullptr;
  ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 ADL2_OverdriveN_MemoryClocksX2_Get = nullptr;
  ADL2_OVERDRIVEN_PERFORMANCELEVELSX2 ADL2_OverdriveN_MemoryClocksX2_Set = nullptr;
  ADL2_OVERDRIVEN_FANCONTROL ADL2_OverdriveN_FanControl_Get = nullptr;
  ADL2_OVERDRIVEN_FANCONTROL ADL2_OverdriveN_FanControl_Set = nullptr;
  ADL2_OVERDRIVEN_POWERLIMIT ADL2_OverdriveN_PowerLimit_Get = nullptr;
  ADL2_OVERDRIVEN_POWERLIMIT ADL2_OverdriveN_PowerLimit_Set = nullptr;
  ADL2_OVERDRIVEN_TEMPERATURE_GET ADL2_OverdriveN_Temperature_Get = nullptr;
  ADL2_OVERDRIVEN_PERFORMANCESTATUS_GET ADL2_OverdriveN_PerformanceStatus_Get = nullptr;
  ADL2_OVERDRIVE8_INIT_SETTING_GET ADL2_Overdrive8_Init_Setting_Get = nullptr;
  ADL2_OVERDRIVE8_CURRENT_SETTING_GET ADL2_Overdrive8_Current_Setting_Get = nullptr;
  ADL2_OVERDRIVE8_SETTING_SET ADL2_Overdrive8_Setting_Set = nullptr;
  ADL2_NEW_QUERYPMLOGDATA_GET ADL2_New_QueryPMLogData_Get = nullptr;
  ADL2_OVERDRIVE8_INIT_SETTINGX2_GET ADL2_Overdrive8_Init_SettingX2_Get = nullptr;
  ADL2_OVERDRIVE8_CURRENT_SETTINGX2_GET ADL2_Overdrive8_Current_SettingX2_Get = nullptr;
};

class TADL {
 public:
  // Every entry point bound, in binding order.
  static const std::vector<const char*>& EntryPointNames();

  // The process's binding, made from the program's folder on the first call.
  static TADL& Instance();

  // Runs the whole start-up: load from folder (ending with a separator, or
  // empty for the system's search only), bind, create the context, read the
  // adapter table.
  explicit TADL(const std::string& programFolder);
  virtual ~TADL();
  TADL(const TADL&) = delete;
  TADL& operator=(const TADL&) = delete;

  bool IsReady() const { return loaded_ && resolved_ && initialised_; }
  int AdapterCount() const { return adapterCount_; }
  // adapterCount records, or null when not read.
  const AdapterInfo* AdapterInfoTable() const { return adapterTable_.empty() ? nullptr : adapterTable_.data(); }
  ADL_CONTEXT_HANDLE Context() const { return context_; }
  const AdlEntryPoints& Api() const { return api_; }

  bool Loaded() const { return loaded_; }
  bool Resolved() const { return resolved_; }
  bool Initialised() const { return initialised_; }
  // The file that loaded ("" when none did).
  const std::string& LibraryFile() const { return libraryFile_; }
  // Names without an address, in the ascending order they are reported in.
  const std::vector<std::string>& MissingEntryPoints() const { return missing_; }
  bool OD8Complete() const { return od8Complete_; }
  bool I2CComplete() const { return i2cComplete_; }
  const std::map<std::string, platform::Procedure>& EntryPointMap() const { return entryPoints_; }

 private:
  // A file by its path, or (systemOnly) a bare name from the system's own folder.
  bool LoadLibraryFile(const std::string& name, bool systemOnly = false);
  bool LoadAdl(const std::string& programFolder);
  bool LoadFunctions();
  bool Initialize();
  bool Finalize();

  platform::DynamicLibrary library_;
  bool loaded_ = false;
  bool resolved_ = false;
  bool initialised_ = false;
  std::map<std::string, platform::Procedure> entryPoints_;
  int generation_ = -1;
  int adapterCount_ = -1;
  std::vector<AdapterInfo> adapterTable_;
  ADL_CONTEXT_HANDLE context_ = nullptr;
  AdlEntryPoints api_;
  std::string libraryFile_;
  std::vector<std::string> missing_;
  bool od8Complete_ = true;
  bool i2cComplete_ = true;
};
