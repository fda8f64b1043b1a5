// Calls the Linux display library's entry points the way a caller of the
// display library does and prints what comes back, one line per call, for
// linux_display_library_test to compare. Runs under tlv-gpu-sim.
//   entry_points_helper <library file>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adl_interface/adl_records.h"

namespace {

void* lib = nullptr;

template <typename F>
F Get(const char* name) {
  void* f = ::dlsym(lib, name);
  if (f == nullptr) {
    std::printf("missing %s\n", name);
    std::exit(3);
  }
  return reinterpret_cast<F>(f);
}

void* Allocate(int size) { return size > 0 ? std::malloc(static_cast<std::size_t>(size)) : nullptr; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) == nullptr) return 2;
  ADL_CONTEXT_HANDLE ctx = nullptr;
  std::printf("create %d\n", Get<ADL2_MAIN_CONTROL_CREATE>("ADL2_Main_Control_Create")(Allocate, 1, &ctx));
  int count = -1;
  const int rn = Get<ADL2_ADAPTER_NUMBEROFADAPTERS_GET>("ADL2_Adapter_NumberOfAdapters_Get")(ctx, &count);
  std::printf("count %d %d\n", rn, count);
  if (count < 0 || count > 8) return 4;
  std::vector<AdapterInfo> table(static_cast<std::size_t>(count) + 1);
  auto info = Get<ADL2_ADAPTER_ADAPTERINFO_GET>("ADL2_Adapter_AdapterInfo_Get");
  std::printf("info-small %d\n", info(ctx, table.data(), 100));
  std::printf("info %d\n", info(ctx, table.data(), static_cast<int>(table.size() * sizeof(AdapterInfo))));
  for (int i = 0; i < count; ++i) {
    const AdapterInfo& a = table[static_cast<std::size_t>(i)];
    std::printf("adapter %d size=%d bus=%d device=%d function=%d vendor=%d present=%d udid=%s name=%s\n",
                a.iAdapterIndex, a.iSize, a.iBusNumber, a.iDeviceNumber, a.iFunctionNumber, a.iVendorID, a.iPresent,
                a.strUDID, a.strAdapterName);
    int supported = 0, enabled = 0, version = 0;
    const int caps = Get<ADL2_OVERDRIVE_CAPS>("ADL2_Overdrive_Caps")(ctx, i, &supported, &enabled, &version);
    std::printf("caps %d %d %d %d\n", caps, supported, enabled, version);
    int odCaps = 0, n = 0;
    ADLOD8SingleInitSetting* init = nullptr;
    const int r = Get<ADL2_OVERDRIVE8_INIT_SETTINGX2_GET>("ADL2_Overdrive8_Init_SettingX2_Get")(ctx, i, &odCaps, &n,
                                                                                                 &init);
    if (r == 0)
      std::printf("od8 caps=0x%x count=%d gfx=%d..%d/%d mem=%d power=%d..%d/%d\n", odCaps, n, init[0].minValue,
                  init[0].maxValue, init[0].defaultValue, init[8].defaultValue, init[9].minValue, init[9].maxValue,
                  init[9].defaultValue);
    else
      std::printf("od8 %d\n", r);
    std::free(init);
    ADLODNCapabilitiesX2 odn{};
    const int rc = Get<ADL2_OVERDRIVEN_CAPABILITIESX2_GET>("ADL2_OverdriveN_CapabilitiesX2_Get")(ctx, i, &odn);
    std::printf("odn %d levels=%d engine=%d..%d\n", rc, odn.iMaximumNumberOfPerformanceLevels,
                odn.sEngineClockRange.iMin, odn.sEngineClockRange.iMax);
    std::vector<unsigned char> buffer(12 + 16 * 4);
    auto* levels = reinterpret_cast<ADLODNPerformanceLevelsX2*>(buffer.data());
    levels->iSize = 12 + 16;  // holds one level but claims four
    levels->iNumberOfPerformanceLevels = 4;
    auto sclk = Get<ADL2_OVERDRIVEN_PERFORMANCELEVELSX2>("ADL2_OverdriveN_SystemClocksX2_Get");
    std::printf("levels-short %d\n", sclk(ctx, i, levels));
    levels->iSize = static_cast<int>(buffer.size());
    const int rl = sclk(ctx, i, levels);
    std::printf("levels %d %d %d %d %d\n", rl, levels->aLevels[0].iClock, levels->aLevels[1].iClock,
                levels->aLevels[2].iClock, levels->aLevels[3].iClock);
    ADLPMLogDataOutput pm{};
    const int rp = Get<ADL2_NEW_QUERYPMLOGDATA_GET>("ADL2_New_QueryPMLogData_Get")(ctx, i, &pm);
    std::printf("pmlog %d gfx=%d temp=%d hotspot=%d mem=%d fan=%d busy=%d power=%d\n", rp, pm.sensors[1].value,
                pm.sensors[8].value, pm.sensors[27].value, pm.sensors[9].value, pm.sensors[14].value,
                pm.sensors[19].value, pm.sensors[23].value);
    int used = -1;
    const int rv = Get<ADL2_ADAPTER_VRAMUSAGE_GET>("ADL2_Adapter_VRAMUsage_Get")(ctx, i, &used);
    std::printf("vram %d %d\n", rv, used);
    ADLOD8SetSetting set{};
    set.count = OD8_COUNT;
    set.od8SettingTable[0] = {1000, 1, 0};
    ADLOD8CurrentSetting current{};
    std::printf("set %d\n", Get<ADL2_OVERDRIVE8_SETTING_SET>("ADL2_Overdrive8_Setting_Set")(ctx, i, &set, &current));

    // I2C: a firmware-version request, and requests the library refuses.
    auto i2c = Get<ADL2_DISPLAY_WRITEANDREADI2C>("ADL2_Display_WriteAndReadI2C");
    char data[24] = {0x00, 0x01, 0x00, 0x00};
    ADLI2C rq{static_cast<int>(sizeof(ADLI2C)), 1, 0x6C, 0xA6, ADL_DL_I2C_ACTIONWRITE, 400, 4, data};
    const int w = i2c(ctx, i, &rq);
    ADLI2C rd{static_cast<int>(sizeof(ADLI2C)), 1, 0x6C, 0x00, ADL_DL_I2C_ACTIONREAD, 400, 8, data};
    const int rr = i2c(ctx, i, &rd);
    std::printf("i2c write=%d read=%d reply=%02x%02x%02x%02x\n", w, rr, data[0] & 0xFF, data[1] & 0xFF,
                data[2] & 0xFF, data[3] & 0xFF);
    ADLI2C bad = rq;
    bad.iDataSize = 13;
    std::printf("i2c-long %d\n", i2c(ctx, i, &bad));
    bad = rq;
    bad.iSize = 8;
    std::printf("i2c-size %d\n", i2c(ctx, i, &bad));
    bad = rq;
    bad.pcData = nullptr;
    std::printf("i2c-null %d\n", i2c(ctx, i, &bad));
    bad = rq;
    bad.iLine = 2;
    std::printf("i2c-line2 %d\n", i2c(ctx, i, &bad));
    bad = rq;
    bad.iAction = 3;
    std::printf("i2c-action3 %d\n", i2c(ctx, i, &bad));
    // Addresses the I2C standard reserves: general call, ten-bit addressing.
    bad = rq;
    bad.iAddress = 0x00;
    const int generalCall = i2c(ctx, i, &bad);
    bad.iAddress = 0xF0;
    std::printf("i2c-reserved %d %d\n", generalCall, i2c(ctx, i, &bad));
  }
  std::printf("bad-index %d\n", Get<ADL2_ADAPTER_ACTIVE_GET>("ADL2_Adapter_Active_Get")(ctx, count, &count));
  std::printf("destroy %d\n", Get<ADL2_MAIN_CONTROL_DESTROY>("ADL2_Main_Control_Destroy")(ctx));
  return 0;
}
