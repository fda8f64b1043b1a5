// What the Linux display library reads from outside: the kernel's overdrive
// table and power levels, and its own settings file. Whatever the bytes, the
// readers keep to their limits: ranges in order, level lists bounded, the
// starred level inside its list, only selectors it can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_table.h"
#include "overdrive_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const auto table = linuxadl::ParseOverdriveTable(text)) {
    if (table->ranges.empty() || table->sclk.size() > 64 || table->mclk.size() > 64 || table->vddcCurve.size() > 64)
      std::abort();
    for (const auto& [name, range] : table->ranges)
      if (name.empty() || range.low > range.high) std::abort();
  }

  if (const auto levels = linuxadl::ParsePowerLevels(text)) {
    if (levels->mhz.empty() || levels->mhz.size() > 64 || levels->current >= static_cast<int>(levels->mhz.size()))
      std::abort();
    for (int mhz : levels->mhz)
      if (mhz < 0) std::abort();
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
