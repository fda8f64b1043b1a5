// The kernel graphics driver's clock tables: pp_od_clk_voltage (overdrive
// levels and their allowed ranges) and pp_dpm_sclk / pp_dpm_mclk (the power
// levels, the current one starred). Values in MHz and mV, each within the
// bounds below, so that no later conversion can overflow.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace linuxadl {

// Above these a value is not a reading of a graphics card.
inline constexpr int kMaxClockMhz = 100000;
inline constexpr int kMaxMillivolts = 10000;

struct ClockLevel {
  int index = 0;
  int mhz = 0;
  int mv = 0;  // 0 when the line gives no voltage
};

struct ValueRange {
  int low = 0;
  int high = 0;
};

struct OverdriveTable {
  std::vector<ClockLevel> sclk;       // OD_SCLK
  std::vector<ClockLevel> mclk;       // OD_MCLK
  std::vector<ClockLevel> vddcCurve;  // OD_VDDC_CURVE (clock @ voltage)
  std::optional<int> vddgfxOffset;    // OD_VDDGFX_OFFSET: one value in mV
  std::optional<int> sclkOffset;      // OD_SCLK_OFFSET: one value in MHz
  // OD_RANGE lines by name: "SCLK", "MCLK", "VDDC", "VDDC_CURVE_SCLK[0]",
  // "VDDGFX_OFFSET", "SCLK_OFFSET", ...
  std::map<std::string, ValueRange> ranges;
};

// None when the text has no OD_RANGE section with at least one usable line.
std::optional<OverdriveTable> ParseOverdriveTable(const std::string& text);

struct PowerLevels {
  std::vector<int> mhz;  // by level
  int current = -1;      // index into mhz of the starred level, -1 when none
  // The clock in force: the starred level's, the deep-sleep line's ("S: 19Mhz *")
  // or, on finely stepped clocks, the middle line's of "0: min / 1: now * / 2: max".
  std::optional<int> currentMhz;
};

// None when no level line parses. A deep-sleep line is not a level; in a
// table of exactly three rising lines whose middle one is starred, the
// middle line is the current clock of a finely stepped clock, not a level.
std::optional<PowerLevels> ParsePowerLevels(const std::string& text);

}  // namespace linuxadl
