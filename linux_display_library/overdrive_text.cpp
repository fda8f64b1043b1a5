#include "overdrive_text.h"

#include <cctype>
#include <climits>

#include "sysfs_text.h"

namespace linuxadl {
namespace {

// Blank-separated words of a line, with "@" dropped.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    // Some kernels leave NUL bytes between the sections.
    if (std::isspace(static_cast<unsigned char>(c)) || c == '@' || c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// "852Mhz", "800mV", "1500MHz" (or a bare number): the number and its unit,
// lower-cased. Refuses numbers that do not fit comfortably in an int.
bool Quantity(const std::string& word, int& value, std::string& unit) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && word[i] == '-') {
    negative = true;
    ++i;
  }
  long long v = 0;
  std::size_t digits = 0;
  for (; i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])); ++i, ++digits) {
    v = v * 10 + (word[i] - '0');
    if (v > INT_MAX / 2) return false;
  }
  if (digits == 0) return false;
  unit.clear();
  for (; i < word.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    unit += c;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// "N:" with N a small level number.
bool LevelLabel(const std::string& word, int& index) {
  if (word.size() < 2 || word.back() != ':') return false;
  const std::optional<std::int64_t> n = ParseDecimal(word.substr(0, word.size() - 1));
  if (!n || *n < 0 || *n > 255) return false;
  index = static_cast<int>(*n);
  return true;
}

// A value in its unit's bounds.
bool InBounds(int value, const std::string& unit, bool signedValue) {
  const int limit = unit == "mhz" ? kMaxClockMhz : unit == "mv" ? kMaxMillivolts : 0;
  return limit > 0 && value <= limit && value >= (signedValue ? -limit : 0);
}

bool Level(const std::vector<std::string>& words, ClockLevel& level) {
  if (words.size() < 2 || !LevelLabel(words[0], level.index)) return false;
  level.mv = 0;
  bool clock = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    int value = 0;
    std::string unit;
    if (!Quantity(words[i], value, unit) || !InBounds(value, unit, false)) return false;
    if (unit == "mv") {
      level.mv = value;
    } else if (unit == "mhz" && !clock) {
      level.mhz = value;
      clock = true;
    } else {
      return false;
    }
  }
  return clock;
}

}  // namespace

std::optional<OverdriveTable> ParseOverdriveTable(const std::string& text) {
  OverdriveTable table;
  std::vector<ClockLevel>* section = nullptr;
  std::optional<int>* single = nullptr;  // a section of one value
  std::string singleUnit;
  bool inRange = false;
  for (const std::string& raw : SplitLines(text)) {
    const std::vector<std::string> words = Words(raw);
    if (words.empty()) continue;
    if (words.size() == 1 && words[0].back() == ':' && !std::isdigit(static_cast<unsigned char>(words[0][0]))) {
      const std::string name = words[0].substr(0, words[0].size() - 1);
      inRange = name == "OD_RANGE";
      section = name == "OD_SCLK" ? &table.sclk
                : name == "OD_MCLK" ? &table.mclk
                : name == "OD_VDDC_CURVE" ? &table.vddcCurve
                                          : nullptr;
      single = name == "OD_VDDGFX_OFFSET" ? &table.vddgfxOffset : name == "OD_SCLK_OFFSET" ? &table.sclkOffset : nullptr;
      singleUnit = name == "OD_VDDGFX_OFFSET" ? "mv" : "mhz";
      continue;
    }
    if (inRange) {
      if (words.size() != 3 || words[0].size() < 2 || words[0].back() != ':') continue;
      ValueRange range;
      std::string unitLow, unitHigh;
      if (!Quantity(words[1], range.low, unitLow) || !Quantity(words[2], range.high, unitHigh)) continue;
      if (unitLow != unitHigh || range.low > range.high || !InBounds(range.low, unitLow, true) ||
          !InBounds(range.high, unitHigh, true))
        continue;
      table.ranges[words[0].substr(0, words[0].size() - 1)] = range;
    } else if (section != nullptr) {
      ClockLevel level;
      if (Level(words, level) && section->size() < 64) section->push_back(level);
    } else if (single != nullptr && words.size() == 1 && !single->has_value()) {
      int value = 0;
      std::string unit;
      if (Quantity(words[0], value, unit) && unit == singleUnit && InBounds(value, unit, true)) *single = value;
    }
  }
  if (table.ranges.empty()) return std::nullopt;
  return table;
}

std::optional<PowerLevels> ParsePowerLevels(const std::string& text) {
  PowerLevels levels;
  std::vector<int> labels;  // each level's own number
  int starredLabel = -1;
  for (const std::string& raw : SplitLines(text)) {
    std::vector<std::string> words = Words(raw);
    bool starred = false;
    if (!words.empty() && words.back() == "*") {
      starred = true;
      words.pop_back();
    }
    int index = 0, value = 0;
    std::string unit;
    if (words.size() != 2 || !Quantity(words[1], value, unit) || unit != "mhz" || !InBounds(value, unit, false))
      continue;
    if (words[0] == "S:") {  // deep sleep: where an idle clock rests, not a level
      if (starred) levels.currentMhz = value;
      continue;
    }
    if (!LevelLabel(words[0], index) || levels.mhz.size() >= 64) continue;
    if (starred) {
      levels.current = static_cast<int>(levels.mhz.size());
      levels.currentMhz = value;
      starredLabel = index;
    }
    labels.push_back(index);
    levels.mhz.push_back(value);
  }
  if (levels.mhz.empty()) return std::nullopt;
  const std::vector<int>& m = levels.mhz;
  if (m.size() == 3 && labels == std::vector<int>{0, 1, 2} && starredLabel == 1 && m[0] < m[1] && m[1] < m[2]) {
    levels.mhz = {m[0], m[2]};  // minimum and maximum; the middle was the clock now
    levels.current = -1;
  }
  return levels;
}

}  // namespace linuxadl
