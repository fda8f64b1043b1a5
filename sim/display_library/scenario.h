// The stand-in display library's scenario: the simulated cards, the entry
// points it hides, the calls that fail, and where it logs.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adl_interface/adl_records.h"
#include "controller/controller_model.h"

namespace sim::adl {

// One logical adapter as the library lists it.
struct LogicalAdapter {
  int card = 0;  // index into Scenario::cards
};

// Level lists the stand-in keeps at most; a larger declared count is accepted
// and its level calls fail.
constexpr int kMaxStandInLevels = 4096;

struct Od7Card {
  ADLODNCapabilitiesX2 caps{};
  std::vector<ADLODNPerformanceLevelX2> engine;  // caps.iMaximumNumberOfPerformanceLevels entries
  std::vector<ADLODNPerformanceLevelX2> memory;
  ADLODNPowerLimitSetting power{};
  ADLODNFanControl fan{};
  int thermalControllers = 1;  // GPU-domain thermal controllers (indices 0..n-1)
  int fanPercent = 0;
  bool fanUserDefined = false;
};

struct Od8Card {
  int caps = 0;
  ADLOD8SingleInitSetting init[OD8_COUNT]{};
  int current[OD8_COUNT]{};
};

struct Card {
  int bus = 1, device = 0, function = 0;
  std::string udid;
  std::string name;
  int od = 8;  // overdrive version the caps call reports (0: the call fails)
  int active = 1;
  Od7Card od7;
  Od8Card od8;
  ControllerSettings controller;
  Faults faults;
  bool hasController = true;
  std::uint32_t subsystem = 0;  // not used by the library itself
  int vramUsedMb = 1024;
};

struct Scenario {
  std::vector<Card> cards;
  std::vector<LogicalAdapter> adapters;  // in the library's order
  std::vector<std::string> hidden;       // entry point names, "*" wildcards at either end
  std::set<std::string> failing;         // entry points that return ADL_ERR
  bool countGiven = false;               // report reportedCount instead of the real count
  int reportedCount = 0;
  int tableCount = -1;                   // records the table call fills (-1: all)
  std::string logPath;                   // empty: no log
};

// A card with plausible default ranges, levels and settings.
Card DefaultCard(int od);

// Parses scenario text; false with a message (line number included) on bad input.
bool ParseScenario(const std::string& text, Scenario& out, std::string& error);

// True when name matches a hidden pattern.
bool IsHidden(const Scenario& scenario, const std::string& name);

}  // namespace sim::adl
