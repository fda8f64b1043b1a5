// The kernel graphics driver's clock tables: pp_od_clk_voltage (overdrive
// levels and their allowed ranges) and pp_dpm_sclk / pp_dpm_mclk (the power
// levels, the current one starred). Values in MHz and mV.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace linuxadl {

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
  // OD_RANGE lines by name: "SCLK", "MCLK", "VDDC", "VDDC_CURVE_SCLK[0]", ...
  std::map<std::string, ValueRange> ranges;
};

// None when the text has no OD_RANGE section with at least one usable line.
std::optional<OverdriveTable> ParseOverdriveTable(const std::string& text);

struct PowerLevels {
  std::vector<int> mhz;  // by level
  int current = -1;      // index into mhz of the starred level, -1 when none
};

// None when no level line parses.
std::optional<PowerLevels> ParsePowerLevels(const std::string& text);

}  // namespace linuxadl
