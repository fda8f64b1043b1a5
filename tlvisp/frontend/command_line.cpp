#include "frontend/command_line.h"

#include <cstdio>
#include <vector>

#include "common/console_text.h"
#include "frontend/console.h"
#include "common/integer_text.h"
#include "isp/update_ini.h"
#include "platform/files.h"
#include "platform/path_case.h"

namespace {

constexpr std::size_t kCmdReportSize = sizeof(RunOptions{}.CmdReport);

// The name to open a typed file argument by: upper-cased where the file
// system ignores case (the name that is also recorded), as typed elsewhere.
std::string AccessPath(const std::string& typed) {
  return platform::kFileNamesCaseSensitive ? typed : UpperCase(typed);
}

std::vector<std::string> SplitFields(const std::string& text, char delimiter) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t cut = text.find(delimiter, start);
    if (cut == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
}

// /MODE fields are hexadecimal without a prefix; low 8 bits kept.
std::uint8_t ModeField(const std::string& field, int32_t def) {
  return static_cast<std::uint8_t>(StrToIntDef("0x" + field, def) & 0xFF);
}

class Parser {
 public:
  Parser(int argc, char** argv, RunOptions& options, const std::string& programFolder)
      : argc_(argc), argv_(argv), o_(options), programFolder_(programFolder) {}

  bool Run() {
    o_.ArgumentsFailed = false;
    for (int i = 1; i < argc_; ++i) Handle(i, UpperCase(Arg(i)));
    bool work = o_.EraseRequested || o_.ApromRequested || o_.DataRequested || o_.ConfigRequested ||
                o_.InterfaceRequested || o_.AutoRequested || o_.CmdRequested;
    if (o_.ArgumentsFailed) {
      SetTextColour(12);
      ConsolePrintf("*** Arguments Fail ***\n");
      SetTextColour(7);
      return false;
    }
    return work;
  }

 private:
  std::string Arg(int i) const { return (i < argc_ && argv_[i] != nullptr) ? std::string(argv_[i]) : std::string(); }
  bool HasArgs(int i, int count) const { return i + count < argc_; }
  void Fail() { o_.ArgumentsFailed = true; }

  void Handle(int i, const std::string& option) {
    if (option == "/UA" || option == "/UD" || option == "/UL") {
      File(i, option);
    } else if (option == "/UC") {
      Config(i);
    } else if (option == "/I") {
      Interface(i);
    } else if (option == "/BS") {
      Boot(i);
    } else if (option == "/E") {
      Erase(i);
    } else if (option == "/INFO") {
      o_.InfoRequested = true;
    } else if (option == "/AUTO") {
      Auto();
    } else if (option == "/ID") {
      DeviceId(i);
    } else if (option == "/CMD") {
      Cmd(i);
    } else if (option == "/MODE") {
      Mode(i);
    } else if (option == "/TEST:COLOR") {
      o_.TestColourRequested = true;
      o_.ArgumentsFailed = false;
    } else if (option == "/TEST:BUTTON") {
      o_.TestButtonRequested = true;
      o_.ArgumentsFailed = false;
    }
  }

  void File(int i, const std::string& option) {
    if (!HasArgs(i, 1) || o_.EraseRequested) return Fail();
    std::string typed = Arg(i + 1);
    std::string path = AccessPath(typed);
    if (!platform::FileExists(path)) return Fail();
    std::string recorded = UpperCase(typed);
    if (option == "/UA") {
      o_.ApromRequested = true;
      o_.ApromFile = recorded;
      o_.ApromPath = path;
    } else if (option == "/UD") {
      o_.DataRequested = true;
      o_.DataFile = recorded;
      o_.DataPath = path;
    } else {
      o_.LdromRequested = true;
      o_.LdromFile = recorded;
      o_.LdromPath = path;
    }
  }

  void Config(int i) {
    if (!HasArgs(i, 2) || o_.EraseRequested) return Fail();
    int32_t cfg0 = HexWordDef(Arg(i + 1), 0);
    int32_t cfg1 = HexWordDef(Arg(i + 2), -1);
    if (cfg0 == 0 || cfg1 == -1) return Fail();
    o_.Config0 = static_cast<std::uint32_t>(cfg0);
    o_.Config1 = static_cast<std::uint32_t>(cfg1);
    o_.ConfigRequested = true;
  }

  void Interface(int i) {
    if (!HasArgs(i, 1)) return Fail();
    int32_t n = StrToIntDef(Arg(i + 1), -1);
    if (n < 0 || n > 3) return Fail();
    o_.InterfaceIndex = n;
    o_.InterfaceRequested = true;
  }

  void Boot(int i) {
    if (!HasArgs(i, 1)) return Fail();
    int32_t n = StrToIntDef(Arg(i + 1), -1);
    if (n == -1 || n > 2) return Fail();
    o_.BootTarget = n;
    o_.BootRequested = true;
  }

  void Erase(int i) {
    if (!HasArgs(i, 1)) return Fail();
    std::string target = UpperCase(Arg(i + 1));
    if (target != "ALL" && target != "APROM" && target != "DATA") return Fail();
    o_.EraseTarget = target;
    o_.EraseRequested = true;
  }

  void Auto() {
    std::string path = programFolder_;
    if (!path.empty() && path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
    path += "UpdateFW.ini";
    o_.UpdateSettings = GetUpdateIni(path);
    o_.AutoRequested = o_.UpdateSettings != nullptr && o_.UpdateSettings->Exists();
  }

  void DeviceId(int i) {
    if (!HasArgs(i, 1) || o_.EraseRequested) return Fail();
    int32_t id = HexWordDef(Arg(i + 1), -1);
    if (id == -1) return Fail();
    o_.DeviceId = static_cast<std::uint32_t>(id);
    o_.DeviceIdRequested = true;
  }

  // Every argument after /CMD is a byte value. A value that is not an
  // integer rejects the option; values beyond the 66-byte report are ignored.
  void Cmd(int i) {
    if (!HasArgs(i, 1) || o_.EraseRequested) return Fail();
    std::vector<std::uint8_t> bytes;
    for (int k = i + 1; k < argc_; ++k) {
      int32_t value = 0;
      if (!TryStrToInt(Arg(k), value)) return Fail();
      if (bytes.size() < kCmdReportSize) bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    for (std::uint8_t& b : o_.CmdReport) b = 0;
    o_.CmdLength = 0;
    for (std::uint8_t b : bytes) o_.CmdReport[o_.CmdLength++] = b;
    if (o_.CmdLength > 0) {
      o_.CmdRequested = true;
    } else {
      Fail();
    }
  }

  void Mode(int i) {
    o_.LightMode = 30;
    o_.LightColour[0] = 255;
    o_.LightColour[1] = 0;
    o_.LightColour[2] = 0;
    o_.LightParam = 80;
    o_.LightAllZones = 0;
    if (!HasArgs(i, 1) || o_.EraseRequested) return;
    std::vector<std::string> fields = SplitFields(Arg(i + 1), ':');
    if (fields.empty()) {
      o_.ModeRequested = false;
      return Fail();
    }
    o_.LightMode = ModeField(fields[0], 30);
    if (fields.size() >= 4) {
      o_.LightColour[0] = ModeField(fields[1], 255);
      o_.LightColour[1] = ModeField(fields[2], 0);
      o_.LightColour[2] = ModeField(fields[3], 0);
    }
    if (fields.size() >= 5) o_.LightParam = ModeField(fields[4], 80);
    if (fields.size() >= 6) o_.LightAllZones = ModeField(fields[5], 0);
    o_.ModeRequested = true;
    o_.ArgumentsFailed = false;
  }

  int argc_;
  char** argv_;
  RunOptions& o_;
  const std::string& programFolder_;
};

}  // namespace

std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

int32_t HexWordDef(const std::string& text, int32_t def) {
  std::string upper = UpperCase(text);
  if (upper.compare(0, 2, "0X") != 0) upper = "0x" + upper;
  return StrToIntDef(upper, def);
}

bool ParseCommandLine(int argc, char** argv, RunOptions& options, const std::string& programFolder) {
  return Parser(argc, argv, options, programFolder).Run();
}

bool ParseCommandLine(int argc, char** argv, RunOptions& options) {
  return ParseCommandLine(argc, argv, options, platform::GetProgramFolder());
}
