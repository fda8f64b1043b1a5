// Records, constants and entry-point types of the graphics driver's display
// library, as far as this program uses them. Natural alignment, no packing;
// the sizes below are the library's and are checked for every target.
#pragma once

#include <cstddef>
#include <cstdint>

// The allocation callback is __stdcall on 32-bit Windows (the callee pops its
// argument); the API functions themselves are plain cdecl.
#if defined(_WIN32) && !defined(_WIN64)
#define TLV_ADL_CALLBACK __attribute__((stdcall))
#else
#define TLV_ADL_CALLBACK
#endif

extern "C" {

typedef void* ADL_CONTEXT_HANDLE;
typedef void* (TLV_ADL_CALLBACK* ADL_MAIN_MALLOC_CALLBACK)(int);

inline constexpr int ADL_OK = 0;
inline constexpr int ADL_ERR = -1;
inline constexpr int ADL_ERR_NOT_SUPPORTED = -8;
inline constexpr int ADL_MAX_PATH = 256;

inline constexpr int ADL_DL_I2C_LINE_OEM = 1;
inline constexpr int ADL_DL_I2C_LINE_OEM3 = 4;
inline constexpr int ADL_DL_I2C_ACTIONREAD = 1;
inline constexpr int ADL_DL_I2C_ACTIONWRITE = 2;

inline constexpr int ADL_DL_THERMAL_DOMAIN_GPU = 1;
inline constexpr int ADL_DL_FANCTRL_SPEED_TYPE_PERCENT = 1;
inline constexpr int ADL_DL_FANCTRL_FLAG_USER_DEFINED_SPEED = 1;
inline constexpr int ADL_OD6_FANSPEED_TYPE_PERCENT = 0x1;
inline constexpr int ADL_OD6_FANSPEED_USER_DEFINED = 0x100;

inline constexpr int ODNControlType_Current = 0;
inline constexpr int ODNControlType_Default = 1;
inline constexpr int ODNControlType_Auto = 2;
inline constexpr int ODNControlType_Manual = 3;

// Overdrive 8 setting indices (29 of them) and capability bits.
inline constexpr int OD8_GFXCLK_FMAX = 0;
inline constexpr int OD8_GFXCLK_VOLTAGE1 = 3;
inline constexpr int OD8_GFXCLK_FREQ3 = 6;
inline constexpr int OD8_GFXCLK_VOLTAGE3 = 7;
inline constexpr int OD8_UCLK_FMAX = 8;
inline constexpr int OD8_POWER_PERCENTAGE = 9;
inline constexpr int OD8_FAN_MIN_SPEED = 10;
inline constexpr int OD8_FAN_ACOUSTIC_LIMIT = 11;
inline constexpr int OD8_FAN_TARGET_TEMP = 12;
inline constexpr int OD8_FAN_CURVE_TEMPERATURE_1 = 19;
inline constexpr int OD8_FAN_CURVE_SPEED_1 = 20;
inline constexpr int OD8_FAN_CURVE_SPEED_5 = 28;
inline constexpr int OD8_COUNT = 29;

inline constexpr int ADL_OD8_GFXCLK_LIMITS = 0x01;
inline constexpr int ADL_OD8_GFXCLK_CURVE = 0x02;
inline constexpr int ADL_OD8_UCLK_MAX = 0x04;
inline constexpr int ADL_OD8_POWER_LIMIT = 0x08;
inline constexpr int ADL_OD8_ACOUSTIC_LIMIT_SCLK = 0x10;
inline constexpr int ADL_OD8_FAN_SPEED_MIN = 0x20;
inline constexpr int ADL_OD8_TEMPERATURE_FAN = 0x40;

inline constexpr int ADL_PMLOG_MAX_SENSORS = 256;
inline constexpr int ADL_PMLOG_CLK_GFXCLK = 1;
inline constexpr int ADL_PMLOG_CLK_MEMCLK = 2;
inline constexpr int ADL_PMLOG_TEMPERATURE_EDGE = 8;
inline constexpr int ADL_PMLOG_FAN_RPM = 14;
inline constexpr int ADL_PMLOG_INFO_ACTIVITY_GFX = 19;

// The Windows layout of the adapter information record; this program uses it
// on every system.
struct AdapterInfo {
  int iSize;
  int iAdapterIndex;
  char strUDID[ADL_MAX_PATH];
  int iBusNumber;
  int iDeviceNumber;
  int iFunctionNumber;
  int iVendorID;
  char strAdapterName[ADL_MAX_PATH];
  char strDisplayName[ADL_MAX_PATH];
  int iPresent;
  int iExist;
  char strDriverPath[ADL_MAX_PATH];
  char strDriverPathExt[ADL_MAX_PATH];
  char strPNPString[ADL_MAX_PATH];
  int iOSDisplayIndex;
};

struct ADLI2C {
  int iSize;
  int iLine;
  int iAddress;
  int iOffset;
  int iAction;
  int iSpeed;
  int iDataSize;
  char* pcData;
};

struct ADLODNParameterRange {
  int iMode;
  int iMin;
  int iMax;
  int iStep;
  int iDefault;
};

struct ADLODNCapabilitiesX2 {
  int iMaximumNumberOfPerformanceLevels;
  int iFlags;
  ADLODNParameterRange sEngineClockRange;
  ADLODNParameterRange sMemoryClockRange;
  ADLODNParameterRange svddcRange;
  ADLODNParameterRange power;
  ADLODNParameterRange powerTuneTemperature;
  ADLODNParameterRange fanTemperature;
  ADLODNParameterRange fanSpeed;
  ADLODNParameterRange minimumPerformanceClock;
  ADLODNParameterRange throttleNotificaion;
  ADLODNParameterRange autoSystemClock;
};

struct ADLODNPerformanceLevelX2 {
  int iClock;
  int iVddc;
  int iEnabled;
  int iControl;
};

// Variable length: 12 bytes of header, then iNumberOfPerformanceLevels levels.
struct ADLODNPerformanceLevelsX2 {
  int iSize;
  int iMode;
  int iNumberOfPerformanceLevels;
  ADLODNPerformanceLevelX2 aLevels[1];
};

struct ADLODNFanControl {
  int iMode;
  int iFanControlMode;
  int iCurrentFanSpeedMode;
  int iCurrentFanSpeed;
  int iTargetFanSpeed;
  int iTargetTemperature;
  int iMinPerformanceClock;
  int iMinFanLimit;
};

struct ADLODNPowerLimitSetting {
  int iMode;
  int iTDPLimit;
  int iMaxOperatingTemperature;
};

struct ADLODNPerformanceStatus {
  int iCoreClock;
  int iMemoryClock;
  int iDCEFClock;
  int iGFXClock;
  int iUVDClock;
  int iVCEClock;
  int iGPUActivityPercent;
  int iCurrentCorePerformanceLevel;
  int iCurrentMemoryPerformanceLevel;
  int iCurrentDCEFPerformanceLevel;
  int iCurrentGFXPerformanceLevel;
  int iUVDPerformanceLevel;
  int iVCEPerformanceLevel;
  int iCurrentBusSpeed;
  int iCurrentBusLanes;
  int iMaximumBusLanes;
  int iVDDC;
  int iVDDCI;
};

struct ADLThermalControllerInfo {
  int iSize;
  int iThermalDomain;
  int iDomainIndex;
  int iFlags;
};

struct ADLFanSpeedValue {
  int iSize;
  int iSpeedType;
  int iFanSpeed;
  int iFlags;
};

struct ADLOD6FanSpeedInfo {
  int iSpeedType;
  int iFanSpeedPercent;
  int iFanSpeedRPM;
  int iExtValue;
  int iExtMask;
};

struct ADLOD8SingleInitSetting {
  int featureID;
  int minValue;
  int maxValue;
  int defaultValue;
};

struct ADLOD8InitSetting {
  int count;
  int overdrive8Capabilities;
  ADLOD8SingleInitSetting od8SettingTable[OD8_COUNT];
};

struct ADLOD8CurrentSetting {
  int count;
  int Od8SettingTable[OD8_COUNT];
};

struct ADLOD8SingleSetSetting {
  int value;
  int requested;
  int reset;
};

struct ADLOD8SetSetting {
  int count;
  ADLOD8SingleSetSetting od8SettingTable[OD8_COUNT];
};

struct ADLSingleSensorData {
  int supported;
  int value;
};

struct ADLPMLogDataOutput {
  int size;
  ADLSingleSensorData sensors[ADL_PMLOG_MAX_SENSORS];
};

struct ADLBiosInfo {
  char strPartNumber[ADL_MAX_PATH];
  char strVersion[ADL_MAX_PATH];
  char strDate[ADL_MAX_PATH];
};

struct ADLMemoryInfo {
  long long iMemorySize;
  char strMemoryType[ADL_MAX_PATH];
  long long iMemoryBandwidth;
};

// The entry points this program calls (all cdecl).
typedef int (*ADL2_MAIN_CONTROL_CREATE)(ADL_MAIN_MALLOC_CALLBACK, int, ADL_CONTEXT_HANDLE*);
typedef int (*ADL2_MAIN_CONTROL_DESTROY)(ADL_CONTEXT_HANDLE);
typedef int (*ADL2_ADAPTER_NUMBEROFADAPTERS_GET)(ADL_CONTEXT_HANDLE, int*);
typedef int (*ADL2_ADAPTER_ADAPTERINFO_GET)(ADL_CONTEXT_HANDLE, AdapterInfo*, int);
typedef int (*ADL2_ADAPTER_ACTIVE_GET)(ADL_CONTEXT_HANDLE, int, int*);
typedef int (*ADL2_OVERDRIVE_CAPS)(ADL_CONTEXT_HANDLE, int, int*, int*, int*);
typedef int (*ADL2_ADAPTER_VIDEOBIOSINFO_GET)(ADL_CONTEXT_HANDLE, int, ADLBiosInfo*);
typedef int (*ADL2_ADAPTER_MEMORYINFO_GET)(ADL_CONTEXT_HANDLE, int, ADLMemoryInfo*);
typedef int (*ADL2_ADAPTER_VRAMUSAGE_GET)(ADL_CONTEXT_HANDLE, int, int*);
typedef int (*ADL2_DISPLAY_WRITEANDREADI2C)(ADL_CONTEXT_HANDLE, int, ADLI2C*);
typedef int (*ADL2_OVERDRIVE5_THERMALDEVICES_ENUM)(ADL_CONTEXT_HANDLE, int, int, ADLThermalControllerInfo*);
typedef int (*ADL2_OVERDRIVE5_FANSPEED_GET)(ADL_CONTEXT_HANDLE, int, int, ADLFanSpeedValue*);
typedef int (*ADL2_OVERDRIVE5_FANSPEED_SET)(ADL_CONTEXT_HANDLE, int, int, ADLFanSpeedValue*);
typedef int (*ADL2_OVERDRIVE5_FANSPEEDTODEFAULT_SET)(ADL_CONTEXT_HANDLE, int, int);
typedef int (*ADL2_OVERDRIVE6_FANSPEED_GET)(ADL_CONTEXT_HANDLE, int, ADLOD6FanSpeedInfo*);
typedef int (*ADL2_OVERDRIVEN_CAPABILITIESX2_GET)(ADL_CONTEXT_HANDLE, int, ADLODNCapabilitiesX2*);
typedef int (*ADL2_OVERDRIVEN_PERFORMANCELEVELSX2)(ADL_CONTEXT_HANDLE, int, ADLODNPerformanceLevelsX2*);
typedef int (*ADL2_OVERDRIVEN_FANCONTROL)(ADL_CONTEXT_HANDLE, int, ADLODNFanControl*);
typedef int (*ADL2_OVERDRIVEN_POWERLIMIT)(ADL_CONTEXT_HANDLE, int, ADLODNPowerLimitSetting*);
typedef int (*ADL2_OVERDRIVEN_TEMPERATURE_GET)(ADL_CONTEXT_HANDLE, int, int, int*);
typedef int (*ADL2_OVERDRIVEN_PERFORMANCESTATUS_GET)(ADL_CONTEXT_HANDLE, int, ADLODNPerformanceStatus*);
typedef int (*ADL2_OVERDRIVE8_INIT_SETTING_GET)(ADL_CONTEXT_HANDLE, int, ADLOD8InitSetting*);
typedef int (*ADL2_OVERDRIVE8_INIT_SETTINGX2_GET)(ADL_CONTEXT_HANDLE, int, int*, int*, ADLOD8SingleInitSetting**);
typedef int (*ADL2_OVERDRIVE8_CURRENT_SETTING_GET)(ADL_CONTEXT_HANDLE, int, ADLOD8CurrentSetting*);
typedef int (*ADL2_OVERDRIVE8_CURRENT_SETTINGX2_GET)(ADL_CONTEXT_HANDLE, int, int*, int**);
typedef int (*ADL2_OVERDRIVE8_SETTING_SET)(ADL_CONTEXT_HANDLE, int, ADLOD8SetSetting*, ADLOD8CurrentSetting*);
typedef int (*ADL2_NEW_QUERYPMLOGDATA_GET)(ADL_CONTEXT_HANDLE, int, ADLPMLogDataOutput*);

}  // extern "C"

inline constexpr std::size_t kAdapterInfoSize = 1572;
inline constexpr std::size_t kPerformanceLevelsHeaderSize = 12;

static_assert(sizeof(AdapterInfo) == kAdapterInfoSize);
static_assert(offsetof(AdapterInfo, iBusNumber) == 264 && offsetof(AdapterInfo, strAdapterName) == 280 &&
              offsetof(AdapterInfo, iPresent) == 792 && offsetof(AdapterInfo, iOSDisplayIndex) == 1568);
static_assert(sizeof(ADLI2C) == (sizeof(void*) == 4 ? 32 : 40));
static_assert(offsetof(ADLI2C, iDataSize) == 24 && offsetof(ADLI2C, pcData) == (sizeof(void*) == 4 ? 28 : 32));
static_assert(sizeof(ADLODNCapabilitiesX2) == 208 && offsetof(ADLODNCapabilitiesX2, fanSpeed) == 128);
static_assert(sizeof(ADLODNPerformanceLevelsX2) == 28 && offsetof(ADLODNPerformanceLevelsX2, aLevels) == 12);
static_assert(sizeof(ADLODNFanControl) == 32 && sizeof(ADLODNPowerLimitSetting) == 12);
static_assert(sizeof(ADLODNPerformanceStatus) == 72 && sizeof(ADLThermalControllerInfo) == 16);
static_assert(sizeof(ADLFanSpeedValue) == 16 && sizeof(ADLOD6FanSpeedInfo) == 20);
static_assert(sizeof(ADLOD8InitSetting) == 472 && sizeof(ADLOD8CurrentSetting) == 120 &&
              sizeof(ADLOD8SetSetting) == 352);
static_assert(sizeof(ADLPMLogDataOutput) == 2052 && sizeof(ADLBiosInfo) == 768);
static_assert(sizeof(ADLMemoryInfo) == 272 && offsetof(ADLMemoryInfo, iMemoryBandwidth) == 264);
