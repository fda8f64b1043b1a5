// The /MODE argument (m[:r:g:b[:p[:a]]], hexadecimal fields) through the
// option parser. Fields written as 1 to 7 hexadecimal digits must read
// exactly; fields the list is too short for keep their defaults whatever
// the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "isp/update_ini.h"

namespace {

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t cut; (cut = text.find(':', start)) != std::string::npos; start = cut + 1) {
    fields.push_back(text.substr(start, cut - start));
  }
  fields.push_back(text.substr(start));
  return fields;
}

// The field's value when it is plain hexadecimal small enough for any reading.
bool PlainHex(const std::string& field, unsigned& value) {
  if (field.empty() || field.size() > 7) return false;
  value = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  value &= 0xFF;
  return true;
}

void Expect(bool condition) {
  if (!condition) std::abort();
}

void ExpectField(const std::vector<std::string>& fields, std::size_t index, std::uint8_t actual, unsigned absent) {
  unsigned value;
  if (index >= fields.size()) {
    Expect(actual == absent);
  } else if (PlainHex(fields[index], value)) {
    Expect(actual == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout) != nullptr);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));  // an argument ends at its first NUL
  if (!text.empty() && text[0] == '/') return 0;  // that is the next option, not fields

  std::string program = "TlvISP", option = "/MODE";
  char* argv[] = {program.data(), option.data(), text.data(), nullptr};
  RunOptions options;
  ParseCommandLine(3, argv, options, "/nonexistent-tlv-folder/");
  FreeUpdateIni();

  if (text.empty()) {
    // No field list at all: the arguments are refused.
    Expect(!options.ModeRequested && options.ArgumentsFailed);
    return 0;
  }
  const std::vector<std::string> fields = Fields(text);
  Expect(options.ModeRequested && !options.ArgumentsFailed);
  unsigned mode;
  if (PlainHex(fields[0], mode)) Expect(options.LightMode == mode);
  const bool colour = fields.size() >= 4;
  ExpectField(colour ? fields : std::vector<std::string>{}, 1, options.LightColour[0], 255);
  ExpectField(colour ? fields : std::vector<std::string>{}, 2, options.LightColour[1], 0);
  ExpectField(colour ? fields : std::vector<std::string>{}, 3, options.LightColour[2], 0);
  ExpectField(fields, 4, options.LightParam, 80);
  ExpectField(fields, 5, options.LightAllZones, 0);
  return 0;
}
