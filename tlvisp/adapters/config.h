// The settings file TlvISP.ini: preferences, the cards found by adapter
// discovery and one section of tuning values per card.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini.h"

struct TCfgPreferences {
  int32_t Autorun = 0;
  int32_t Minimize = 0;
  int32_t AutoApply = 0;
  std::string ActiveAdapter;
};

// One card section. The member defaults are the values a missing key reads as.
struct TCfgAdapterSetting {
  static constexpr int kModes = 3;
  static constexpr int kPoints = 5;

  int32_t Bus = -1;
  std::string UDID;
  std::string AdapterName;
  int32_t TweakerMode = 1;
  int32_t UserGpuClock = -1;
  int32_t UserGpuVoltage = -1;
  int32_t UserMemClock = -1;
  int32_t UserMemVoltage = -1;
  int32_t FanMode = -1;
  int32_t FanSpeed[kModes][kPoints] = {{-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}};
  int32_t FanTemp[kModes][kPoints] = {{-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}};
  int32_t PowerLimit[kModes] = {-1, -1, -1};
  int32_t TempLimit[kModes] = {-1, -1, -1};
};

// One card as handed over by adapter discovery.
struct TAdapterRegInfo {
  int Bus = 0;
  std::string UDID;
  std::string AdapterName;
};
// Positions without a record are skipped.
using TAdapterRegInfos = std::vector<std::optional<TAdapterRegInfo>>;

using TCfgAdapterUDID = std::map<int32_t, std::string>;
using TCfgAdapterSettings = std::map<std::string, std::unique_ptr<TCfgAdapterSetting>>;

// Decimal bus, "_", UDID: the name of a card's section.
std::string MakeAdapterKey(int32_t bus, const std::string& udid);

class TConfig {
 public:
  // The process's object, made with path on the first call; later paths are ignored.
  static TConfig& Instance(const std::string& path = std::string(), bool ownerOnly = false);

  // Opens the file at path, writing the default preferences when it is
  // missing; ownerOnly: a file made then is for its owner alone.
  explicit TConfig(const std::string& path, bool ownerOnly = false);
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;

  void ReadPreferences();
  // Writes the four preference keys and flushes; false when a write was refused.
  bool WritePreferences();

  // Rewrites [Adapters] from list and loads or creates each card's section.
  // False for a missing list or when a write was refused.
  bool RegisterAdapters(const TAdapterRegInfos* list);

  // The setting held for key, or nullptr.
  TCfgAdapterSetting* FindAdapter(const std::string& key);

  // Stores record under the key made from its own Bus and UDID and writes
  // the whole section. False for a missing record or a refused write.
  bool WriteAdapter(const TCfgAdapterSetting* record);

  bool Existed() const { return existed_; }
  const std::string& Path() const { return path_; }
  TCfgPreferences& Preferences() { return preferences_; }
  const TCfgAdapterUDID& AdapterList() const { return adapterList_; }
  const TCfgAdapterSettings& AdapterSettings() const { return adapterSettings_; }

 private:
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  void ReadAdapterSection(const std::string& key, TCfgAdapterSetting& setting) const;
  TCfgAdapterSetting NewAdapterSetting(const TAdapterRegInfo& info) const;
  // Passes ok through; the first refusal prints "Unable to write to <path>".
  bool Checked(bool ok);

  bool existed_ = false;
  std::string path_;
  platform::IniFile ini_;
  int32_t fanDefaults_[TCfgAdapterSetting::kModes][TCfgAdapterSetting::kPoints][2] = {};
  TCfgPreferences preferences_;
  TCfgAdapterUDID adapterList_;
  TCfgAdapterSettings adapterSettings_;
  bool writeErrorShown_ = false;
};
