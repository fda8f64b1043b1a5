// What the Linux display library reads from outside: the kernel's overdrive
// table and power levels, and its own settings file. Whatever the bytes, the
// readers keep to their limits: ranges in order, level lists bounded, the
// starred level inside its list, only selectors it can use; and the
// conversions into the display library's records (10 kHz clocks, the
// Overdrive 8 settings) stay in range, with no arithmetic overflow (the
// fuzz build traps it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_readings.h"
#include "line_table.h"
#include "overdrive_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const auto table = linuxadl::ParseOverdriveTable(text)) {
    if (table->ranges.empty() || table->sclk.size() > 64 || table->mclk.size() > 64 || table->vddcCurve.size() > 64)
      std::abort();
    for (const auto& [name, range] : table->ranges)
      if (name.empty() || range.low > range.high) std::abort();
    if (const auto od8 = linuxadl::Od8FromTable(*table)) {
      for (const ADLOD8SingleInitSetting& s : od8->init)
        if (s.featureID != 0 && (s.minValue > s.maxValue)) std::abort();
    }
  }

  if (const auto levels = linuxadl::ParsePowerLevels(text)) {
    if (levels->mhz.empty() || levels->mhz.size() > 64 || levels->current >= static_cast<int>(levels->mhz.size()))
      std::abort();
    for (int mhz : levels->mhz)
      if (mhz < 0 || mhz > linuxadl::kMaxClockMhz) std::abort();
    for (const ADLODNPerformanceLevelX2& level : linuxadl::OdnLevelsFrom(*levels))
      if (level.iClock < 0 || level.iClock > linuxadl::kMaxClockMhz * 100) std::abort();
    const ADLODNParameterRange range = linuxadl::ClockRangeFrom(*levels);
    if (range.iMin > range.iMax) std::abort();
    if (const auto clock = linuxadl::CurrentClockFrom(*levels); clock && (*clock < 0 || *clock > linuxadl::kMaxClockMhz * 100))
      std::abort();
  }

  linuxadl::LineTable table = linuxadl::DefaultLineTable();
  std::vector<std::string> problems;
  linuxadl::ApplySettings(text, table, problems);
  auto usable = [](const std::string& s) {
    return s == "none" || (s.rfind("name:", 0) == 0 && s.size() > 5) || s.rfind("i2c-", 0) == 0;
  };
  for (const auto& [line, selector] : table.lines)
    if (line < 1 || line > 8 || !usable(selector)) std::abort();
  for (const auto& [card, lines] : table.cards) {
    if (card.size() != 12) std::abort();
    for (const auto& [line, selector] : lines)
      if (line < 1 || line > 8 || !usable(selector)) std::abort();
  }
  for (const std::string& path : table.idsFiles)
    if (path.empty() || path[0] != '/') std::abort();
  return 0;
}
