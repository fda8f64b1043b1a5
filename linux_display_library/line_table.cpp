#include "line_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <tuple>

#include "sysfs_text.h"

namespace linuxadl {
namespace {

// The selector in its one form ("i2c-007" is bus 7), none when unusable.
std::optional<std::string> Selector(const std::string& s) {
  if (s == "none") return s;
  if (s.rfind("name:", 0) == 0) return s.size() > 5 ? std::optional<std::string>(s) : std::nullopt;
  if (s.rfind("i2c-", 0) == 0 && s.find_first_of(" \t+-", 4) == std::string::npos) {
    const std::optional<std::int64_t> n = ParseDecimal(s.substr(4));
    if (n && *n >= 0 && *n <= 1000000) return "i2c-" + std::to_string(*n);
  }
  return std::nullopt;
}

bool ValidAddress(const std::string& s) {
  if (s.size() != 12 || s[4] != ':' || s[7] != ':' || s[10] != '.') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11})
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

LineTable DefaultLineTable() {
  LineTable table;
  const std::string oem = std::string("name:") + kOemBusName;
  table.lines[1] = oem;
  table.lines[4] = oem;
  return table;
}

void ApplySettings(const std::string& input, LineTable& table, std::vector<std::string>& problems) {
  // Editors on some systems start a file with a byte-order mark.
  const std::string text = input.rfind("\xEF\xBB\xBF", 0) == 0 ? input.substr(3) : input;
  std::string card;  // the section being read, empty for the common part
  int number = 0;
  for (const std::string& raw : SplitLines(text)) {
    ++number;
    const std::string line = Trim(raw);
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      const std::string address = Lower(Trim(line.substr(1, line.size() - 1 - (line.back() == ']' ? 1 : 0))));
      if (line.back() != ']' || !ValidAddress(address)) {
        problems.push_back(where + "not a card section (expected [0000:03:00.0])");
        card = "-";  // what follows belongs to no card
      } else {
        card = address;
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      problems.push_back(where + "not a setting (expected name = value)");
      continue;
    }
    const std::string key = Lower(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    if (card == "-") continue;
    if (key == "pci_ids" || key == "use" || key == "skip") {
      if (!card.empty()) {
        problems.push_back(where + key + ": belongs before the first card section");
      } else if (key == "pci_ids") {
        if (value.empty() || value[0] != '/')
          problems.push_back(where + "pci_ids: needs an absolute path");
        else
          table.idsFiles.insert(table.idsFiles.begin(), value);
      } else if (!ValidAddress(Lower(value))) {
        problems.push_back(where + key + ": not a PCI address (0000:03:00.0)");
      } else if (key == "use") {
        table.useCard = Lower(value);
      } else {
        table.skipCards.push_back(Lower(value));
      }
      continue;
    }
    const std::optional<std::int64_t> lineNumber = key.rfind("line", 0) == 0 ? ParseDecimal(key.substr(4)) : std::nullopt;
    if (!lineNumber || *lineNumber < 1 || *lineNumber > 8 || key.size() != 5) {
      problems.push_back(where + "unknown setting");
      continue;
    }
    const std::optional<std::string> selector = Selector(value);
    if (!selector) {
      problems.push_back(where + key + ": not a bus (name:<bus name>, i2c-<N> or none)");
      continue;
    }
    (card.empty() ? table.lines : table.cards[card])[static_cast<int>(*lineNumber)] = *selector;
  }
}

std::string SettingsPath() {
  // Not taken from the environment of a set-user-ID run.
  const char* path = ::secure_getenv(kSettingsVariable);
  return path != nullptr && *path != '\0' ? path : kDefaultSettingsPath;
}

LoadedSettings LoadSettings() {
  LoadedSettings loaded;
  loaded.table = DefaultLineTable();
  loaded.path = SettingsPath();
  const FileText file = ReadBounded(loaded.path, kMaxAttributeBytes);
  if (!file.text) {
    switch (file.failure) {
      case ReadFailure::Missing: break;
      case ReadFailure::NotRegular: loaded.refusal = "not a regular file"; break;
      case ReadFailure::TooLarge: loaded.refusal = "larger than 64 KiB"; break;
      default: loaded.refusal = "cannot be read"; break;
    }
    loaded.state = loaded.refusal.empty() ? SettingsState::Absent : SettingsState::Refused;
    return loaded;
  }
  // Root takes its bus table only from a file no one else could have written.
  if (::geteuid() == 0 && (file.ownerUid != 0 || (file.mode & (S_IWGRP | S_IWOTH)) != 0)) {
    loaded.state = SettingsState::Refused;
    loaded.refusal = "ignored as root: not owned by root, or others may change it";
    return loaded;
  }
  ApplySettings(*file.text, loaded.table, loaded.problems);
  loaded.state = SettingsState::Applied;
  return loaded;
}

LineTable LoadLineTable() { return LoadSettings().table; }

std::vector<GpuCard> OrderCards(std::vector<GpuCard> cards, const LineTable& table) {
  cards.erase(std::remove_if(cards.begin(), cards.end(),
                             [&](const GpuCard& c) {
                               return std::find(table.skipCards.begin(), table.skipCards.end(), c.address) !=
                                      table.skipCards.end();
                             }),
              cards.end());
  auto rank = [&](const GpuCard& c) {
    const bool hasLine = BusForLine(table, c, 1).has_value() || BusForLine(table, c, 4).has_value();
    return std::make_tuple(c.address != table.useCard, !hasLine, c.integrated, c.domain, c.bus, c.device,
                           c.function);
  };
  std::stable_sort(cards.begin(), cards.end(), [&](const GpuCard& a, const GpuCard& b) { return rank(a) < rank(b); });
  return cards;
}

std::string SelectorFor(const LineTable& table, const GpuCard& card, int line) {
  if (const auto c = table.cards.find(card.address); c != table.cards.end()) {
    if (const auto l = c->second.find(line); l != c->second.end()) return l->second == "none" ? "" : l->second;
  }
  const auto l = table.lines.find(line);
  return l == table.lines.end() || l->second == "none" ? "" : l->second;
}

std::optional<I2cBus> BusForLine(const LineTable& table, const GpuCard& card, int line) {
  const std::string selector = SelectorFor(table, card, line);
  if (selector.empty()) return std::nullopt;
  for (const I2cBus& bus : card.buses) {
    if (selector.rfind("name:", 0) == 0 ? bus.name == selector.substr(5)
                                        : selector == "i2c-" + std::to_string(bus.number))
      return bus;
  }
  return std::nullopt;
}

std::string IdsFile(const LineTable& table) {
  for (const std::string& path : table.idsFiles) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0) return path;
  }
  return std::string();
}

}  // namespace linuxadl
