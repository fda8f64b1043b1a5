// The udev rule that opens the controller's hidraw nodes to the logged-in
// user: every line is one well-formed rule for one USB ID, and the rules
// match the loader device, and the controller the README names, as udev
// sees them (the hidraw node below its hid, interface and USB device).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "isp/isp_ld_cmd.h"

namespace {

struct Key {
  std::string name;  // SUBSYSTEM, KERNEL, ATTRS{idVendor}, TAG ...
  std::string op;    // ==, !=, +=, =
  std::string value;
};
using Rule = std::vector<Key>;

// One device of the chain udev walks upwards from the event's device.
struct Device {
  std::string subsystem;
  std::string kernel;
  std::map<std::string, std::string> attributes;
};

// Splits a rule line into its keys; false when it is not of the form
// KEY OP "VALUE", KEY OP "VALUE", ...
bool ParseRule(const std::string& line, Rule& rule) {
  static const std::regex key(R"re(\s*([A-Z]+(?:\{[A-Za-z0-9_]+\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$))re");
  rule.clear();
  std::size_t at = 0;
  while (at < line.size()) {
    std::smatch m;
    const std::string rest = line.substr(at);
    if (!std::regex_search(rest, m, key, std::regex_constants::match_continuous)) return false;
    rule.push_back({m[1], m[2], m[3]});
    at += static_cast<std::size_t>(m.length(0));
    if (m[4] == "" && at < line.size()) return false;
  }
  return !rule.empty();
}

// udev's glob for match values: '*', '?' and plain characters.
bool Glob(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') return Glob(pattern + 1, text) || (*text != '\0' && Glob(pattern, text + 1));
  if (*text == '\0') return false;
  return (*pattern == '?' || *pattern == *text) && Glob(pattern + 1, text + 1);
}

// True when the rule's match keys hold for the chain (chain[0] is the
// event's device). All ATTRS keys must hold on one and the same device.
bool Matches(const Rule& rule, const std::vector<Device>& chain) {
  std::vector<const Key*> attrs;
  for (const Key& k : rule) {
    if (k.op != "==" && k.op != "!=") continue;
    bool ok;
    if (k.name == "SUBSYSTEM") ok = Glob(k.value.c_str(), chain[0].subsystem.c_str());
    else if (k.name == "KERNEL") ok = Glob(k.value.c_str(), chain[0].kernel.c_str());
    else if (k.name.rfind("ATTRS{", 0) == 0) { attrs.push_back(&k); continue; }
    else return false;  // a key this matcher does not know matches nothing here
    if (ok != (k.op == "==")) return false;
  }
  if (attrs.empty()) return true;
  for (const Device& d : chain) {
    bool all = true;
    for (const Key* k : attrs) {
      const std::string attribute = k->name.substr(6, k->name.size() - 7);
      auto it = d.attributes.find(attribute);
      all = all && it != d.attributes.end() && Glob(k->value.c_str(), it->second.c_str()) == (k->op == "==");
    }
    if (all) return true;
  }
  return false;
}

// The hidraw node of a USB HID device with these IDs, as sysfs shows it.
std::vector<Device> UsbHidraw(std::uint16_t vendor, std::uint16_t product) {
  char v[8], p[8];
  std::snprintf(v, sizeof v, "%04x", vendor);
  std::snprintf(p, sizeof p, "%04x", product);
  return {{"hidraw", "hidraw3", {{"dev", "243:3"}}},
          {"hid", "0003:" + std::string(v) + ":" + p + ".0007", {{"country", "00"}}},
          {"usb", "1-2:1.0", {{"bInterfaceClass", "03"}, {"bInterfaceNumber", "00"}}},
          {"usb", "1-2", {{"idVendor", v}, {"idProduct", p}, {"busnum", "1"}}}};
}

std::vector<Rule> ReadRules() {
  std::ifstream in(UDEV_RULE_FILE);
  EXPECT_TRUE(in) << UDEV_RULE_FILE;
  std::vector<Rule> rules;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
    Rule rule;
    EXPECT_TRUE(ParseRule(line, rule)) << "line " << number << ": " << line;
    rules.push_back(rule);
  }
  return rules;
}

TEST(UdevRule, EveryLineGrantsOneHidrawIdToTheSeatUser) {
  const std::vector<Rule> rules = ReadRules();
  ASSERT_FALSE(rules.empty());
  std::set<std::string> ids;
  for (const Rule& rule : rules) {
    std::map<std::string, const Key*> byName;
    for (const Key& k : rule) {
      EXPECT_TRUE(byName.emplace(k.name, &k).second) << "repeated key " << k.name;
    }
    ASSERT_EQ(rule.size(), 4u);
    ASSERT_TRUE(byName.count("SUBSYSTEM") && byName.count("ATTRS{idVendor}") && byName.count("ATTRS{idProduct}") &&
                byName.count("TAG"));
    EXPECT_EQ(byName["SUBSYSTEM"]->op, "==");
    EXPECT_EQ(byName["SUBSYSTEM"]->value, "hidraw");
    for (const char* id : {"ATTRS{idVendor}", "ATTRS{idProduct}"}) {
      EXPECT_EQ(byName[id]->op, "==");
      // sysfs shows the IDs as four lower-case hexadecimal digits.
      EXPECT_TRUE(std::regex_match(byName[id]->value, std::regex("[0-9a-f]{4}"))) << byName[id]->value;
    }
    EXPECT_EQ(byName["TAG"]->op, "+=");
    EXPECT_EQ(byName["TAG"]->value, "uaccess");
    EXPECT_TRUE(ids.insert(byName["ATTRS{idVendor}"]->value + ":" + byName["ATTRS{idProduct}"]->value).second)
        << "ID listed twice";
  }
}

TEST(UdevRule, MatchesTheLoaderAndTheControllerOnly) {
  const std::vector<Rule> rules = ReadRules();
  auto anyMatches = [&](const std::vector<Device>& chain) {
    for (const Rule& r : rules) {
      if (Matches(r, chain)) return true;
    }
    return false;
  };
  EXPECT_TRUE(anyMatches(UsbHidraw(ISPLdCMD::kLoaderVendorId, ISPLdCMD::kLoaderProductId)));
  EXPECT_TRUE(anyMatches(UsbHidraw(0x0416, 0x5020)));
  EXPECT_FALSE(anyMatches(UsbHidraw(0x0416, 0x5021)));
  EXPECT_FALSE(anyMatches(UsbHidraw(0x046D, 0xC077)));  // someone's mouse

  // The USB device node itself and its other interfaces stay as they are.
  std::vector<Device> usbDevice = UsbHidraw(ISPLdCMD::kLoaderVendorId, ISPLdCMD::kLoaderProductId);
  usbDevice.erase(usbDevice.begin(), usbDevice.begin() + 3);
  EXPECT_FALSE(anyMatches(usbDevice));
}

}  // namespace
