// A card's overdrive and sensor state from sysfs and hwmon, in the units of
// the display library's records. Read afresh on every call; nothing here
// writes to the card.
#pragma once

#include <optional>
#include <vector>

#include "adl_interface/adl_records.h"
#include "gpu_cards.h"
#include "overdrive_text.h"

namespace linuxadl {

// 8 when pp_od_clk_voltage gives the graphics clock's range, 7 when the
// power levels of pp_dpm_sclk exist, 0 otherwise. A card whose files are
// there but refuse to be read (the driver does so while the card sleeps) is
// still the card: 8 when its overdrive table refused, else 7.
int OverdriveVersion(const GpuCard& card);

struct Od8State {
  int caps = 0;
  ADLOD8SingleInitSetting init[OD8_COUNT]{};
  int current[OD8_COUNT]{};
};
std::optional<Od8State> ReadOd8(const GpuCard& card);

// The conversions from the kernel's text to the records, apart from the
// files (the fuzz target runs them): the overdrive table's part of the
// Overdrive 8 state, the levels in 10 kHz, the clock in force in 10 kHz.
std::optional<Od8State> Od8FromTable(const OverdriveTable& table);
std::vector<ADLODNPerformanceLevelX2> OdnLevelsFrom(const PowerLevels& levels);
std::optional<int> CurrentClockFrom(const PowerLevels& levels);
ADLODNParameterRange ClockRangeFrom(const PowerLevels& levels);

std::optional<ADLODNCapabilitiesX2> ReadOdnCaps(const GpuCard& card);
// The engine (sclk) or memory (mclk) levels, clocks in 10 kHz; none without the file.
std::optional<std::vector<ADLODNPerformanceLevelX2>> ReadOdnLevels(const GpuCard& card, bool engine);
// The clock in force in 10 kHz.
std::optional<int> CurrentClock(const GpuCard& card, bool engine);

// Power limit as a percent offset from the default limit: current, minimum, maximum.
struct PowerPercent {
  int current = 0, minimum = 0, maximum = 0;
};
std::optional<PowerPercent> ReadPowerPercent(const GpuCard& card);

std::optional<int> HwmonValue(const GpuCard& card, const char* name);  // the raw integer
std::optional<int> GpuBusyPercent(const GpuCard& card);
std::optional<long long> DeviceValue(const GpuCard& card, const char* name);  // e.g. mem_info_vram_used

}  // namespace linuxadl
