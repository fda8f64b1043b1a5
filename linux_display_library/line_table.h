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
//   use = 0000:03:00.0                    (this card first; outside any section)
//   skip = 0000:05:00.0                   (leave this card out; may repeat)
//
// A selector only ever picks a bus of the card itself. Problems are named by
// line number and setting, never by the line's text: the file may be one the
// user did not mean to show.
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
  std::string useCard;                // PCI address of the card to put first, empty for none
  std::vector<std::string> skipCards;  // PCI addresses of cards to leave out
};

// The built-in table: lines 1 (OEM) and 4 (OEM3) on the OEM bus.
LineTable DefaultLineTable();

// Applies the settings text on top of table. Lines it cannot use are left
// out and described in problems ("line 3: ...").
void ApplySettings(const std::string& text, LineTable& table, std::vector<std::string>& problems);

// The settings file's path: $TLV_ADL_CONFIG (not in a set-user-ID process),
// else the default path.
std::string SettingsPath();

enum class SettingsState { Absent, Applied, Refused };

struct LoadedSettings {
  LineTable table;  // the default table, with the file applied when it was
  std::string path;
  SettingsState state = SettingsState::Absent;
  std::string refusal;  // why a file that is there was not used
  std::vector<std::string> problems;
};

// The settings file read like any outside input: a regular file of bounded
// size; as root, only a file root owns that no one else may change.
LoadedSettings LoadSettings();
// The table alone, for callers that report nothing.
LineTable LoadLineTable();

// The cards in the order the library offers them as adapters: cards named
// by "skip" left out; the card named by "use" first; then cards with a bus
// for line 1 or 4 before cards with neither; then discrete cards before
// integrated ones; then PCI address order.
std::vector<GpuCard> OrderCards(std::vector<GpuCard> cards, const LineTable& table);

// The selector for line on card (its own entry, else the common one); empty for none.
std::string SelectorFor(const LineTable& table, const GpuCard& card, int line);
// The card's bus that answers for line, if any.
std::optional<I2cBus> BusForLine(const LineTable& table, const GpuCard& card, int line);
// The first PCI ID database that exists, empty when none does.
std::string IdsFile(const LineTable& table);

}  // namespace linuxadl
