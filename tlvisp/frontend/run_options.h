// The one record of parsed options, shared by every run mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class TUpdateIni;

struct RunOptions {
  bool EraseRequested = false;
  std::string EraseTarget;
  bool ApromRequested = false;
  std::string ApromFile;  // upper-cased, as recorded
  bool LdromRequested = false;
  std::string LdromFile;
  bool DataRequested = false;
  std::string DataFile;
  bool ConfigRequested = false;
  std::uint32_t Config0 = 0;
  std::uint32_t Config1 = 0;
  bool InterfaceRequested = false;
  int InterfaceIndex = 0;
  bool ArgumentsFailed = false;
  bool InfoRequested = false;
  bool BootRequested = false;
  int BootTarget = 0;
  TUpdateIni* UpdateSettings = nullptr;  // not owned
  bool AutoRequested = false;
  bool DeviceIdRequested = false;
  std::uint32_t DeviceId = 0;
  bool CmdRequested = false;
  std::uint8_t CmdReport[66] = {};
  std::uint32_t CmdLength = 0;
  bool ModeRequested = false;
  // Zero until /MODE is parsed, which sets 30, (255, 0, 0), 80 and 0 first.
  std::uint8_t LightMode = 0;
  std::uint8_t LightColour[3] = {0, 0, 0};
  std::uint8_t LightParam = 0;
  std::uint8_t LightAllZones = 0;
  bool TestColourRequested = false;
  bool TestButtonRequested = false;
  std::atomic<std::uint8_t> MusicRunning{0};  // written by the main thread, polled by the music thread
  std::uint32_t MusicThreadId = 0;

  // The file arguments as the operator typed them. Windows file names are
  // case-insensitive, so the upper-cased names above open the same files there;
  // on a case-sensitive file system only the typed name does, and every file
  // access uses these.
  std::string ApromPath;
  std::string LdromPath;
  std::string DataPath;
};

// The process's record.
RunOptions& GetRunOptions();
