#include "adapters/config.h"

#include <cstdio>

#include "common/console_text.h"
#include "common/integer_text.h"
#include "platform/files.h"

namespace {

const char kPreferences[] = "Preferences";
const char kAdapters[] = "Adapters";

std::string ModeKey(const char* word, int k) { return word + std::to_string(k); }

std::string PointKey(const char* word, int k, int p) { return word + std::to_string(k) + "_" + std::to_string(p); }

// The file's integers: decimal, or hexadecimal after "0x" or "0X". The
// command line's other hexadecimal prefixes ("$", "x") are not numbers here.
int32_t FileStrToIntDef(const std::string& text, int32_t def) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) return def;
  return StrToIntDef(text, def);
}

}  // namespace

std::string MakeAdapterKey(int32_t bus, const std::string& udid) { return std::to_string(bus) + "_" + udid; }

TConfig& TConfig::Instance(const std::string& path, bool ownerOnly) {
  // Lives until the process ends, as the rest of the run expects.
  static TConfig* const instance = new TConfig(path, ownerOnly);
  return *instance;
}

// The file is read once and written at each flush: a run's start-up is then
// one load and one save, with the bytes of a write-through file.
TConfig::TConfig(const std::string& path, bool ownerOnly)
    : path_(path),
      ini_(path, platform::IniFile::Writes::kOnUpdate,
           ownerOnly ? platform::IniFile::Creation::kOwnerOnly : platform::IniFile::Creation::kShared) {
  for (int p = 0; p < TCfgAdapterSetting::kPoints; ++p) {
    fanDefaults_[0][p][0] = -1;
    fanDefaults_[0][p][1] = -1;
    fanDefaults_[1][p][0] = 20;
    fanDefaults_[1][p][1] = 50;
  }
  static const int32_t kMode2[TCfgAdapterSetting::kPoints][2] = {{0, 50}, {20, 50}, {30, 70}, {60, 85}, {100, 90}};
  for (int p = 0; p < TCfgAdapterSetting::kPoints; ++p) {
    fanDefaults_[2][p][0] = kMode2[p][0];
    fanDefaults_[2][p][1] = kMode2[p][1];
  }

  existed_ = platform::FileExists(path_);
  if (!existed_) {
    preferences_ = TCfgPreferences();
    existed_ = WritePreferences();
  }
  ReadPreferences();
}

int32_t TConfig::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  return FileStrToIntDef(ini_.ReadString(section, key, std::string()), def);
}

bool TConfig::Checked(bool ok) {
  if (!ok && !writeErrorShown_) {
    // Shown once: the file only records what a run found, so the run goes on.
    writeErrorShown_ = true;
    ConsolePrintf("Unable to write to %s\n", path_.c_str());
    std::fflush(stdout);
  }
  return ok;
}

void TConfig::ReadPreferences() {
  preferences_.Autorun = ReadInteger(kPreferences, "Autorun", 0);
  preferences_.Minimize = ReadInteger(kPreferences, "Minimize", 0);
  preferences_.AutoApply = ReadInteger(kPreferences, "AutoApply", 0);
  preferences_.ActiveAdapter = ini_.ReadString(kPreferences, "ActiveAdapter", std::string());
}

bool TConfig::WritePreferences() {
  // Stops at the first refusal: the rest would be refused the same way.
  const bool ok = ini_.WriteInteger(kPreferences, "Autorun", preferences_.Autorun) &&
                  ini_.WriteInteger(kPreferences, "Minimize", preferences_.Minimize) &&
                  ini_.WriteInteger(kPreferences, "AutoApply", preferences_.AutoApply) &&
                  ini_.WriteString(kPreferences, "ActiveAdapter", preferences_.ActiveAdapter) && ini_.UpdateFile();
  return Checked(ok);
}

void TConfig::ReadAdapterSection(const std::string& key, TCfgAdapterSetting& s) const {
  const TCfgAdapterSetting defaults;
  s.Bus = ReadInteger(key, "Bus", defaults.Bus);
  s.UDID = ini_.ReadString(key, "UDID", std::string());
  s.AdapterName = ini_.ReadString(key, "AdapterName", std::string());
  s.TweakerMode = ReadInteger(key, "TweakerMode", defaults.TweakerMode);
  s.UserGpuClock = ReadInteger(key, "UserGpuClock", defaults.UserGpuClock);
  s.UserGpuVoltage = ReadInteger(key, "UserGpuVoltage", defaults.UserGpuVoltage);
  s.UserMemClock = ReadInteger(key, "UserMemClock", defaults.UserMemClock);
  s.UserMemVoltage = ReadInteger(key, "UserMemVoltage", defaults.UserMemVoltage);
  s.FanMode = ReadInteger(key, "FanMode", defaults.FanMode);
  for (int k = 0; k < TCfgAdapterSetting::kModes; ++k) {
    for (int p = 0; p < TCfgAdapterSetting::kPoints; ++p) {
      s.FanSpeed[k][p] = ReadInteger(key, PointKey("FanSpeed", k, p), -1);
      s.FanTemp[k][p] = ReadInteger(key, PointKey("FanTemp", k, p), -1);
    }
    s.PowerLimit[k] = ReadInteger(key, ModeKey("PowerLimit", k), -1);
    s.TempLimit[k] = ReadInteger(key, ModeKey("TempLimit", k), -1);
  }
}

TCfgAdapterSetting TConfig::NewAdapterSetting(const TAdapterRegInfo& info) const {
  TCfgAdapterSetting s;
  s.Bus = info.Bus;
  s.UDID = info.UDID;
  s.AdapterName = info.AdapterName;
  for (int k = 0; k < TCfgAdapterSetting::kModes; ++k) {
    for (int p = 0; p < TCfgAdapterSetting::kPoints; ++p) {
      s.FanSpeed[k][p] = fanDefaults_[k][p][0];
      s.FanTemp[k][p] = fanDefaults_[k][p][1];
    }
  }
  return s;
}

bool TConfig::RegisterAdapters(const TAdapterRegInfos* list) {
  if (list == nullptr) return false;

  bool ok = ini_.EraseSection(kAdapters);
  // Only this run's cards: a shorter list must not leave earlier positions behind.
  adapterList_.clear();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::optional<TAdapterRegInfo>& info = (*list)[i];
    if (!info) continue;
    const std::string key = MakeAdapterKey(info->Bus, info->UDID);
    ok = ok && ini_.WriteString(kAdapters, std::to_string(i), key);
    adapterList_[static_cast<int32_t>(i)] = key;
  }
  ok = Checked(ok && ini_.UpdateFile());

  for (const auto& [position, key] : adapterList_) {
    auto setting = std::make_unique<TCfgAdapterSetting>();
    if (ini_.SectionExists(key)) {
      ReadAdapterSection(key, *setting);
      adapterSettings_[key] = std::move(setting);
    } else {
      *setting = NewAdapterSetting(*(*list)[static_cast<std::size_t>(position)]);
      TCfgAdapterSetting* held = setting.get();
      adapterSettings_[key] = std::move(setting);
      // After a refusal the values are still held, so discovery can go on.
      ok = WriteAdapter(held) && ok;
    }
  }
  return ok;
}

TCfgAdapterSetting* TConfig::FindAdapter(const std::string& key) {
  auto it = adapterSettings_.find(key);
  return it == adapterSettings_.end() ? nullptr : it->second.get();
}

bool TConfig::WriteAdapter(const TCfgAdapterSetting* record) {
  if (record == nullptr) return false;
  const std::string key = MakeAdapterKey(record->Bus, record->UDID);
  std::unique_ptr<TCfgAdapterSetting>& held = adapterSettings_[key];
  if (!held) held = std::make_unique<TCfgAdapterSetting>();
  if (held.get() != record) *held = *record;
  const TCfgAdapterSetting& s = *held;

  bool ok = ini_.WriteInteger(key, "Bus", s.Bus) && ini_.WriteString(key, "UDID", s.UDID) &&
            ini_.WriteString(key, "AdapterName", s.AdapterName) &&
            ini_.WriteInteger(key, "TweakerMode", s.TweakerMode) &&
            ini_.WriteInteger(key, "UserGpuClock", s.UserGpuClock) &&
            ini_.WriteInteger(key, "UserGpuVoltage", s.UserGpuVoltage) &&
            ini_.WriteInteger(key, "UserMemClock", s.UserMemClock) &&
            ini_.WriteInteger(key, "UserMemVoltage", s.UserMemVoltage) &&
            ini_.WriteInteger(key, "FanMode", s.FanMode);
  for (int k = 0; ok && k < TCfgAdapterSetting::kModes; ++k) {
    for (int p = 0; ok && p < TCfgAdapterSetting::kPoints; ++p) {
      ok = ini_.WriteInteger(key, PointKey("FanSpeed", k, p), s.FanSpeed[k][p]) &&
           ini_.WriteInteger(key, PointKey("FanTemp", k, p), s.FanTemp[k][p]);
    }
    ok = ok && ini_.WriteInteger(key, ModeKey("PowerLimit", k), s.PowerLimit[k]) &&
         ini_.WriteInteger(key, ModeKey("TempLimit", k), s.TempLimit[k]);
  }
  return Checked(ok && ini_.UpdateFile());
}
