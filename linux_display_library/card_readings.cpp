#include "card_readings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sysfs_text.h"

namespace linuxadl {
namespace {

std::optional<OverdriveTable> OdTable(const GpuCard& card) {
  const std::optional<std::string> text = ReadAttribute(card.sysPath + "/pp_od_clk_voltage");
  return text ? ParseOverdriveTable(*text) : std::nullopt;
}

std::optional<PowerLevels> Levels(const GpuCard& card, bool engine) {
  const std::optional<std::string> text = ReadAttribute(card.sysPath + (engine ? "/pp_dpm_sclk" : "/pp_dpm_mclk"));
  return text ? ParsePowerLevels(*text) : std::nullopt;
}

void Set(ADLOD8SingleInitSetting& s, int id, const ValueRange& range, int value) {
  s.featureID = id;
  s.minValue = range.low;
  s.maxValue = range.high;
  s.defaultValue = value;
}

const ValueRange* Range(const OverdriveTable& t, const std::string& name) {
  const auto it = t.ranges.find(name);
  return it == t.ranges.end() ? nullptr : &it->second;
}

// A clock in MHz as the records hold it, in 10 kHz. The parser keeps clocks
// within kMaxClockMhz; anything else is no clock.
std::optional<int> TenKHz(int mhz) {
  if (mhz < 0 || mhz > kMaxClockMhz) return std::nullopt;
  return mhz * 100;
}

}  // namespace

int OverdriveVersion(const GpuCard& card) {
  const FileText table = ReadBounded(card.sysPath + "/pp_od_clk_voltage", kMaxAttributeBytes);
  if (const std::optional<OverdriveTable> t = table.text ? ParseOverdriveTable(*table.text) : std::nullopt;
      t && Range(*t, "SCLK") != nullptr)
    return 8;
  const FileText levels = ReadBounded(card.sysPath + "/pp_dpm_sclk", kMaxAttributeBytes);
  if (levels.text && ParsePowerLevels(*levels.text)) return 7;
  if (table.failure == ReadFailure::Refused) return 8;
  if (levels.failure == ReadFailure::Refused) return 7;
  return 0;
}

std::optional<Od8State> ReadOd8(const GpuCard& card) {
  const std::optional<OverdriveTable> t = OdTable(card);
  if (!t) return std::nullopt;
  std::optional<Od8State> s = Od8FromTable(*t);
  if (!s) return std::nullopt;
  if (const std::optional<PowerPercent> p = ReadPowerPercent(card)) {
    Set(s->init[OD8_POWER_PERCENTAGE], OD8_POWER_PERCENTAGE, {p->minimum, p->maximum}, 0);
    s->current[OD8_POWER_PERCENTAGE] = p->current;
    s->caps |= ADL_OD8_POWER_LIMIT;
  }
  const std::optional<int> fanMin = HwmonValue(card, "fan1_min");
  const std::optional<int> fanMax = HwmonValue(card, "fan1_max");
  if (fanMin && fanMax && *fanMin >= 0 && *fanMin <= *fanMax) {
    Set(s->init[OD8_FAN_MIN_SPEED], OD8_FAN_MIN_SPEED, {*fanMin, *fanMax}, *fanMin);
    s->current[OD8_FAN_MIN_SPEED] = *fanMin;
    s->caps |= ADL_OD8_FAN_SPEED_MIN;
  }
  return s;
}

std::optional<Od8State> Od8FromTable(const OverdriveTable& table) {
  const OverdriveTable* t = &table;
  if (Range(*t, "SCLK") == nullptr) return std::nullopt;
  Od8State s;
  for (int i = 0; i < OD8_COUNT; ++i) s.init[i].featureID = i;
  // The kernel shows the values in force, not the board's defaults: both
  // default and current take what it shows.
  auto put = [&](int index, const ValueRange& range, int value) {
    Set(s.init[index], index, range, value);
    s.current[index] = value;
  };
  const ValueRange& sclk = *Range(*t, "SCLK");
  if (!t->sclk.empty()) {
    put(0, sclk, t->sclk.back().mhz);
    put(1, sclk, t->sclk.front().mhz);
    s.caps |= ADL_OD8_GFXCLK_LIMITS;
  }
  if (const ValueRange* mclk = Range(*t, "MCLK"); mclk != nullptr && !t->mclk.empty()) {
    put(OD8_UCLK_FMAX, *mclk, t->mclk.back().mhz);
    s.caps |= ADL_OD8_UCLK_MAX;
  }
  // Voltage curve: three points on newer cards; older ones give one voltage
  // range and a voltage per level, whose top stands for the first point.
  bool curve = false;
  for (std::size_t p = 0; p < 3 && p < t->vddcCurve.size(); ++p) {
    const ValueRange* clock = Range(*t, "VDDC_CURVE_SCLK[" + std::to_string(p) + "]");
    const ValueRange* volt = Range(*t, "VDDC_CURVE_VOLT[" + std::to_string(p) + "]");
    if (clock == nullptr || volt == nullptr) continue;
    put(2 + 2 * static_cast<int>(p), *clock, t->vddcCurve[p].mhz);
    put(3 + 2 * static_cast<int>(p), *volt, t->vddcCurve[p].mv);
    curve = true;
  }
  if (curve) {
    s.caps |= ADL_OD8_GFXCLK_CURVE;
  } else if (const ValueRange* vddc = Range(*t, "VDDC"); vddc != nullptr && !t->sclk.empty() && t->sclk.back().mv > 0) {
    put(OD8_GFXCLK_VOLTAGE1, *vddc, t->sclk.back().mv);
  }
  return s;
}

std::vector<ADLODNPerformanceLevelX2> OdnLevelsFrom(const PowerLevels& levels) {
  std::vector<ADLODNPerformanceLevelX2> out;
  for (int mhz : levels.mhz)
    if (const std::optional<int> clock = TenKHz(mhz)) out.push_back({*clock, 0, 1, 0});
  return out;
}

std::optional<int> CurrentClockFrom(const PowerLevels& levels) {
  return levels.currentMhz ? TenKHz(*levels.currentMhz) : std::nullopt;
}

ADLODNParameterRange ClockRangeFrom(const PowerLevels& levels) {
  ADLODNParameterRange r{};
  const std::vector<ADLODNPerformanceLevelX2> clocks = OdnLevelsFrom(levels);
  if (clocks.empty()) return r;
  const auto [low, high] = std::minmax_element(clocks.begin(), clocks.end(),
                                               [](const auto& a, const auto& b) { return a.iClock < b.iClock; });
  r = {0, low->iClock, high->iClock, 100, clocks.back().iClock};
  return r;
}

std::optional<std::vector<ADLODNPerformanceLevelX2>> ReadOdnLevels(const GpuCard& card, bool engine) {
  const std::optional<PowerLevels> levels = Levels(card, engine);
  if (!levels) return std::nullopt;
  return OdnLevelsFrom(*levels);
}

std::optional<int> CurrentClock(const GpuCard& card, bool engine) {
  const std::optional<PowerLevels> levels = Levels(card, engine);
  return levels ? CurrentClockFrom(*levels) : std::nullopt;
}

std::optional<ADLODNCapabilitiesX2> ReadOdnCaps(const GpuCard& card) {
  const std::optional<PowerLevels> engine = Levels(card, true);
  if (!engine) return std::nullopt;
  const std::optional<PowerLevels> memory = Levels(card, false);
  ADLODNCapabilitiesX2 caps{};
  caps.iMaximumNumberOfPerformanceLevels =
      static_cast<int>(std::max(engine->mhz.size(), memory ? memory->mhz.size() : std::size_t{0}));
  caps.sEngineClockRange = ClockRangeFrom(*engine);
  if (memory) caps.sMemoryClockRange = ClockRangeFrom(*memory);
  if (const std::optional<PowerPercent> p = ReadPowerPercent(card)) caps.power = {0, p->minimum, p->maximum, 1, 0};
  if (const std::optional<int> crit = HwmonValue(card, "temp1_crit"); crit && *crit > 0) {
    const int c = *crit / 1000;
    caps.powerTuneTemperature = {0, c, c, 1, c};  // shown, not adjustable
  }
  const std::optional<int> fanMin = HwmonValue(card, "fan1_min");
  const std::optional<int> fanMax = HwmonValue(card, "fan1_max");
  if (fanMin && fanMax && *fanMin >= 0 && *fanMin <= *fanMax) caps.fanSpeed = {0, *fanMin, *fanMax, 1, *fanMin};
  return caps;
}

std::optional<int> HwmonValue(const GpuCard& card, const char* name) {
  if (card.hwmonPath.empty()) return std::nullopt;
  const std::optional<std::int64_t> v = ReadDecimal(card.hwmonPath + "/" + name);
  if (!v || *v < -1000000000LL || *v > 1000000000000LL) return std::nullopt;
  // Microwatt values above 2 kW are nonsense for a card; anything else fits after scaling by the caller.
  return ClampToInt(*v);
}

std::optional<PowerPercent> ReadPowerPercent(const GpuCard& card) {
  if (card.hwmonPath.empty()) return std::nullopt;
  auto microwatts = [&](const char* name) -> std::optional<long long> {
    const std::optional<std::int64_t> v = ReadDecimal(card.hwmonPath + "/" + name);
    if (!v || *v <= 0 || *v > 10'000'000'000LL) return std::nullopt;  // above 10 kW is not a card
    return *v;
  };
  const std::optional<long long> cap = microwatts("power1_cap");
  const std::optional<long long> max = microwatts("power1_cap_max");
  if (!cap || !max) return std::nullopt;
  const long long base = microwatts("power1_cap_default").value_or(*cap);
  const long long min = microwatts("power1_cap_min").value_or(std::min(base, *cap));
  auto percent = [base](long long v) { return static_cast<int>(std::lround(100.0 * static_cast<double>(v - base) / static_cast<double>(base))); };
  PowerPercent p{percent(*cap), percent(std::min(min, *cap)), percent(std::max(*max, *cap))};
  return p;
}

std::optional<int> GpuBusyPercent(const GpuCard& card) {
  const std::optional<std::int64_t> v = ReadDecimal(card.sysPath + "/gpu_busy_percent");
  if (!v || *v < 0 || *v > 100) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<long long> DeviceValue(const GpuCard& card, const char* name) {
  const std::optional<std::int64_t> v = ReadDecimal(card.sysPath + "/" + name);
  if (!v || *v < 0) return std::nullopt;
  return *v;
}

}  // namespace linuxadl
