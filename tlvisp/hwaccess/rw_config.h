// The hardware access library's configuration (unit Rwconfig): built-in
// defaults only; no file is read or written.
#pragma once

#include <string>

struct RwConfigRecord {
  std::string CmdFileName = "CMD.rw";
  std::string DebugFileName = "RwDebug.rw";
  std::string UpdateUrl = "https://www.talvik.example/tlvisp/update";
  std::string SupportUrl = "https://www.talvik.example/tlvisp/support";
};

class TRwConfig {
 public:
  TRwConfig() = default;
  virtual ~TRwConfig() = default;

  RwConfigRecord RwCfg;
};

// The process's configuration, made on first use.
TRwConfig& GetRwConfig();
// Destroys it; the next GetRwConfig makes a fresh one.
void ReleaseRwConfig();
