// Which of a card's I2C buses answers for the library's I2C line numbers.
// Boards wire the lighting controller differently, so the table has built-in
// defaults and a small settings file of this library's own overrides them,
// for every card or for one card by its PCI address:
//
//   # line<N> = name:<bus name> | i2c-<N> | none
//   line1 = name:AMDGPU DM i2c OEM bus
//   [0000:03:00.0]
//   line4 = i2c-7
//   pci_ids = /usr/share/misc/pci.ids     (outside any card section)
//
// A selector only ever picks a bus of the card itself.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gpu_cards.h"

namespace linuxadl {

// The bus name the kernel gives the board's OEM I2C line.
inline constexpr const char* kOemBusName = "AMDGPU DM i2c OEM bus";
inline constexpr const char* kDefaultSettingsPath = "/etc/tlvisp/atiadlxx.conf";
// Names another settings file (tests, trying out a mapping).
inline constexpr const char* kSettingsVariable = "TLV_ADL_CONFIG";

struct LineTable {
  std::map<int, std::string> lines;  // line number to selector, for every card
  std::map<std::string, std::map<int, std::string>> cards;  // by PCI address
  std::vector<std::string> idsFiles{"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
};

// The built-in table: lines 1 (OEM) and 4 (OEM3) on the OEM bus.
LineTable DefaultLineTable();

// Applies the settings text on top of table. Lines it cannot use are left
// out and described in problems ("line 3: ...").
void ApplySettings(const std::string& text, LineTable& table, std::vector<std::string>& problems);

// The settings file's path: $TLV_ADL_CONFIG, else the default path.
std::string SettingsPath();
// The default table with the settings file applied (a missing file is fine).
LineTable LoadLineTable(std::vector<std::string>* problems = nullptr);

// The selector for line on card (its own entry, else the common one); empty for none.
std::string SelectorFor(const LineTable& table, const GpuCard& card, int line);
// The card's bus that answers for line, if any.
std::optional<I2cBus> BusForLine(const LineTable& table, const GpuCard& card, int line);
// The first PCI ID database that exists, empty when none does.
std::string IdsFile(const LineTable& table);

}  // namespace linuxadl
