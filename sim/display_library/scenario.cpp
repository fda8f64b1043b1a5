#include "display_library/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "controller/controller_options.h"

namespace sim::adl {

namespace {

bool ParseInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || v < -2147483648LL || v > 2147483647LL) return false;
  value = static_cast<int>(v);
  return true;
}

// Splits a line into words; "double quotes" keep spaces inside a word.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// "clock/voltage,clock/voltage,..."
bool ParseLevels(const std::string& text, std::vector<ADLODNPerformanceLevelX2>& levels) {
  levels.clear();
  for (const std::string& item : Split(text, ',')) {
    const std::vector<std::string> parts = Split(item, '/');
    ADLODNPerformanceLevelX2 level{};
    if (parts.size() != 2 || !ParseInt(parts[0], level.iClock) || !ParseInt(parts[1], level.iVddc)) return false;
    level.iEnabled = 1;
    levels.push_back(level);
  }
  return !levels.empty();
}

// "min:max:step:default"
bool ParseRange(const std::string& text, ADLODNParameterRange& range) {
  const std::vector<std::string> parts = Split(text, ':');
  return parts.size() == 4 && ParseInt(parts[0], range.iMin) && ParseInt(parts[1], range.iMax) &&
         ParseInt(parts[2], range.iStep) && ParseInt(parts[3], range.iDefault);
}

void SetInit(Od8Card& od8, int index, int minimum, int maximum, int def) {
  od8.init[index] = ADLOD8SingleInitSetting{index, minimum, maximum, def};
  od8.current[index] = def;
}

}  // namespace

Card DefaultCard(int od) {
  Card card;
  card.od = od;
  card.udid = "PCI_VEN_1F4C&DEV_7310&SUBSYS_24011F4C&REV_C1";
  card.name = "Simulated Graphics Card";
  card.controller.fieldWidth = 2;

  Od8Card& o8 = card.od8;
  o8.caps = 0x7F;
  SetInit(o8, OD8_GFXCLK_FMAX, 500, 2600, 2000);
  SetInit(o8, 1, 500, 2600, 800);
  SetInit(o8, 2, 500, 2600, 800);
  SetInit(o8, OD8_GFXCLK_VOLTAGE1, 700, 1200, 750);
  SetInit(o8, 4, 500, 2600, 1400);
  SetInit(o8, 5, 700, 1200, 900);
  SetInit(o8, OD8_GFXCLK_FREQ3, 500, 2600, 2000);
  SetInit(o8, OD8_GFXCLK_VOLTAGE3, 700, 1200, 1100);
  SetInit(o8, OD8_UCLK_FMAX, 875, 1075, 875);
  SetInit(o8, OD8_POWER_PERCENTAGE, -20, 20, 0);
  SetInit(o8, OD8_FAN_MIN_SPEED, 0, 100, 20);
  SetInit(o8, OD8_FAN_ACOUSTIC_LIMIT, 500, 3000, 2400);
  SetInit(o8, OD8_FAN_TARGET_TEMP, 25, 105, 95);
  const int curveTemps[5] = {25, 45, 65, 85, 95};
  const int curveSpeeds[5] = {15, 25, 40, 60, 80};
  for (int p = 0; p < 5; ++p) {
    SetInit(o8, OD8_FAN_CURVE_TEMPERATURE_1 + 2 * p, 25, 100, curveTemps[p]);
    SetInit(o8, OD8_FAN_CURVE_SPEED_1 + 2 * p, 0, 100, curveSpeeds[p]);
  }

  Od7Card& o7 = card.od7;
  o7.caps.iMaximumNumberOfPerformanceLevels = 3;
  o7.caps.sEngineClockRange = {0, 30000, 200000, 100, 150000};
  o7.caps.sMemoryClockRange = {0, 30000, 120000, 100, 100000};
  o7.caps.svddcRange = {0, 750, 1200, 5, 900};
  o7.caps.power = {0, -50, 50, 1, 0};
  o7.caps.powerTuneTemperature = {0, 60, 95, 1, 90};
  o7.caps.fanTemperature = {0, 25, 95, 1, 75};
  o7.caps.fanSpeed = {0, 0, 3000, 1, 1800};
  o7.engine = {{30000, 750, 1, 0}, {100000, 800, 1, 0}, {150000, 900, 1, 0}};
  o7.memory = {{30000, 750, 1, 0}, {100000, 850, 1, 0}, {0, 0, 0, 0}};
  o7.power = {0, 0, 90};
  o7.fan = {0, 0, 0, 1200, 0, 75, 0, 0};
  return card;
}

bool ParseScenario(const std::string& text, Scenario& out, std::string& error) {
  out = Scenario{};
  std::stringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    error = "scenario line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string& verb = words[0];
    Card* card = out.cards.empty() ? nullptr : &out.cards.back();

    if (verb == "card") {
      int od = 8;
      for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].rfind("od=", 0) == 0 && !ParseInt(words[i].substr(3), od)) return fail("bad od");
      Card made = DefaultCard(od);
      int logical = 1;
      for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) return fail("expected name=value: " + words[i]);
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        int* number = key == "bus" ? &made.bus : key == "device" ? &made.device : key == "function" ? &made.function
                      : key == "logical" ? &logical : key == "active" ? &made.active : key == "vram" ? &made.vramUsedMb
                      : nullptr;
        if (key == "udid") {
          made.udid = value;
        } else if (key == "name") {
          made.name = value;
        } else if (key == "od") {
        } else if (number == nullptr || !ParseInt(value, *number)) {
          return fail("bad card field: " + words[i]);
        }
      }
      if (logical < 0 || logical > 64) return fail("logical must be 0..64");
      out.cards.push_back(made);
      for (int i = 0; i < logical; ++i) out.adapters.push_back({static_cast<int>(out.cards.size()) - 1});
    } else if (verb == "adapter") {
      int index = 0;
      if (words.size() != 2 || !ParseInt(words[1], index) || index < 0 || index >= static_cast<int>(out.cards.size()))
        return fail("adapter needs the index of an earlier card");
      out.adapters.push_back({index});
    } else if (verb == "od8" || verb == "od7" || verb == "controller" || verb == "nocontroller") {
      if (card == nullptr) return fail(verb + " before any card");
      if (verb == "nocontroller") {
        card->hasController = false;
        continue;
      }
      if (verb == "controller") {
        for (std::size_t i = 1; i < words.size(); ++i)
          for (const std::string& option : Split(words[i], ','))
            if (!ApplyControllerOption(option, card->controller, card->faults))
              return fail("bad controller option: " + option);
        continue;
      }
      // od8 caps=N | od8 index=I min=A max=B default=C [current=D]
      // od7 engine=LEVELS memory=LEVELS thermal=N <range>=min:max:step:default
      int index = -1, minimum = 0, maximum = 0, def = 0, current = 0;
      bool haveCurrent = false;
      for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) return fail("expected name=value: " + words[i]);
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        bool ok = false;
        if (verb == "od8") {
          if (key == "caps") ok = ParseInt(value, card->od8.caps);
          if (key == "index") ok = ParseInt(value, index) && index >= 0 && index < OD8_COUNT;
          if (key == "min") ok = ParseInt(value, minimum);
          if (key == "max") ok = ParseInt(value, maximum);
          if (key == "default") ok = ParseInt(value, def);
          if (key == "current") ok = haveCurrent = ParseInt(value, current);
        } else {
          Od7Card& o7 = card->od7;
          if (key == "engine") ok = ParseLevels(value, o7.engine);
          if (key == "memory") ok = ParseLevels(value, o7.memory);
          if (key == "thermal") ok = ParseInt(value, o7.thermalControllers) && o7.thermalControllers >= 0;
          if (key == "levels") ok = ParseInt(value, o7.caps.iMaximumNumberOfPerformanceLevels);
          if (key == "tdp") ok = ParseInt(value, o7.power.iTDPLimit);
          if (key == "enginerange") ok = ParseRange(value, o7.caps.sEngineClockRange);
          if (key == "memoryrange") ok = ParseRange(value, o7.caps.sMemoryClockRange);
          if (key == "vddc") ok = ParseRange(value, o7.caps.svddcRange);
          if (key == "power") ok = ParseRange(value, o7.caps.power);
          if (key == "powertemp") ok = ParseRange(value, o7.caps.powerTuneTemperature);
          if (key == "fantemp") ok = ParseRange(value, o7.caps.fanTemperature);
          if (key == "fanspeed") ok = ParseRange(value, o7.caps.fanSpeed);
        }
        if (!ok) return fail("bad " + verb + " field: " + words[i]);
      }
      if (verb == "od8" && index >= 0) {
        SetInit(card->od8, index, minimum, maximum, def);
        if (haveCurrent) card->od8.current[index] = current;
      }
      if (verb == "od7") {
        // Level lists follow the declared level count (missing levels are
        // zero). Any count may be declared, as a faulty driver might; lists
        // stop at kMaxStandInLevels, and level calls for a count beyond the
        // lists fail.
        const int n = card->od7.caps.iMaximumNumberOfPerformanceLevels;
        const std::size_t kept = static_cast<std::size_t>(std::clamp(n, 0, kMaxStandInLevels));
        card->od7.engine.resize(kept, ADLODNPerformanceLevelX2{});
        card->od7.memory.resize(kept, ADLODNPerformanceLevelX2{});
      }
    } else if (verb == "hide" || verb == "fail") {
      if (words.size() < 2) return fail(verb + " needs entry point names");
      for (std::size_t i = 1; i < words.size(); ++i) {
        if (verb == "hide")
          out.hidden.push_back(words[i]);
        else
          out.failing.insert(words[i]);
      }
    } else if (verb == "count" || verb == "table") {
      int n = 0;
      if (words.size() != 2 || !ParseInt(words[1], n)) return fail(verb + " needs a number");
      (verb == "count" ? out.reportedCount : out.tableCount) = n;
      if (verb == "count") out.countGiven = true;
    } else if (verb == "log") {
      if (words.size() != 2) return fail("log needs one file name");
      out.logPath = words[1];
    } else {
      return fail("unknown word: " + verb);
    }
  }
  return true;
}

bool IsHidden(const Scenario& scenario, const std::string& name) {
  for (const std::string& pattern : scenario.hidden) {
    const bool front = !pattern.empty() && pattern.front() == '*';
    const bool back = pattern.size() > 1 && pattern.back() == '*';
    const std::string core = pattern.substr(front ? 1 : 0, pattern.size() - (front ? 1 : 0) - (back ? 1 : 0));
    if (front && back ? name.find(core) != std::string::npos
        : front      ? name.size() >= core.size() && name.compare(name.size() - core.size(), core.size(), core) == 0
        : back       ? name.rfind(core, 0) == 0
                     : name == core)
      return true;
  }
  return false;
}

}  // namespace sim::adl
