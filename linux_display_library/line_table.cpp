#include "line_table.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "sysfs_text.h"

namespace linuxadl {
namespace {

bool ValidSelector(const std::string& s) {
  if (s == "none") return true;
  if (s.rfind("name:", 0) == 0) return s.size() > 5;
  if (s.rfind("i2c-", 0) == 0) {
    const std::optional<std::int64_t> n = ParseDecimal(s.substr(4));
    return n && *n >= 0 && *n <= 1000000 && s.find_first_of(" \t+-", 4) == std::string::npos;
  }
  return false;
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

void ApplySettings(const std::string& text, LineTable& table, std::vector<std::string>& problems) {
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
        problems.push_back(where + "not a PCI address section: " + line);
        card = "-";  // what follows belongs to no card
      } else {
        card = address;
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      problems.push_back(where + "no '=': " + line);
      continue;
    }
    const std::string key = Lower(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    if (card == "-") continue;
    if (key == "pci_ids" && card.empty()) {
      if (value.empty() || value[0] != '/') {
        problems.push_back(where + "pci_ids needs an absolute path");
        continue;
      }
      table.idsFiles.insert(table.idsFiles.begin(), value);
      continue;
    }
    const std::optional<std::int64_t> lineNumber = key.rfind("line", 0) == 0 ? ParseDecimal(key.substr(4)) : std::nullopt;
    if (!lineNumber || *lineNumber < 1 || *lineNumber > 8 || key.size() != 5) {
      problems.push_back(where + "unknown setting: " + key);
      continue;
    }
    if (!ValidSelector(value)) {
      problems.push_back(where + "not a bus: " + value + " (name:<bus name>, i2c-<N> or none)");
      continue;
    }
    (card.empty() ? table.lines : table.cards[card])[static_cast<int>(*lineNumber)] = value;
  }
}

std::string SettingsPath() {
  const char* path = std::getenv(kSettingsVariable);
  return path != nullptr && *path != '\0' ? path : kDefaultSettingsPath;
}

LineTable LoadLineTable(std::vector<std::string>* problems) {
  LineTable table = DefaultLineTable();
  std::vector<std::string> found;
  if (const std::optional<std::string> text = ReadAttribute(SettingsPath())) ApplySettings(*text, table, found);
  if (problems != nullptr) *problems = found;
  return table;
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
  for (const std::string& path : table.idsFiles)
    if (::access(path.c_str(), R_OK) == 0) return path;
  return std::string();
}

}  // namespace linuxadl
