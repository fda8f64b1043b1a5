// UpdateFW.ini, the auto-update settings beside the program. Only its
// existence steers a run; the values are read and held.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ini.h"

struct TUpdateCheck {
  bool Enable = false;
  int32_t LD_CKSUM = 0;
  int32_t LD_VER = 0;
  int32_t LD_DATE = 0;
  std::string LD_FILE;
  int32_t AP_CKSUM = 0;
  int32_t AP_VER = 0;
  int32_t AP_DATE = 0;
  std::string AP_FILE;
  int32_t DATA_CKSUM = 0;
  std::string DATA_FILE;
  int32_t ISP_CKSUM = 0;
  int32_t ISP_VER = 0;
  int32_t ISP_DATE = 0;
  std::string ISP_FILE;
};

class TUpdateIni {
 public:
  // Records whether a file (not a folder) exists at path and, when it does,
  // reads it.
  explicit TUpdateIni(const std::string& path);
  virtual ~TUpdateIni() = default;
  TUpdateIni(const TUpdateIni&) = delete;
  TUpdateIni& operator=(const TUpdateIni&) = delete;

  bool Exists() const { return Present; }
  // Reads every key into the fields; missing or non-numeric values give 0/empty.
  void Load();

  bool Present = false;
  std::string Path;
  platform::IniFile Ini;
  bool UpdateAP = false;
  bool UpdateData = false;
  bool UpdateLD = false;
  TUpdateCheck Check;
};

// The process's object, made with path on the first call; later paths are
// ignored until FreeUpdateIni.
TUpdateIni* GetUpdateIni(const std::string& path);

// Destroys the process's object, if any, and forgets it.
void FreeUpdateIni();
