#include "isp/update_ini.h"

#include <memory>

#include "common/integer_text.h"
#include "platform/files.h"

namespace {

std::unique_ptr<TUpdateIni>& Single() {
  static std::unique_ptr<TUpdateIni> single;
  return single;
}

}  // namespace

TUpdateIni::TUpdateIni(const std::string& path) : Present(platform::FileExists(path)), Path(path), Ini(path) {
  if (Present) Load();
}

void TUpdateIni::Load() {
  auto integer = [this](const char* section, const char* key) {
    return StrToIntDef(Ini.ReadString(section, key, std::string()), 0);
  };
  auto text = [this](const char* key) { return Ini.ReadString("Check", key, std::string()); };

  UpdateAP = integer("Config", "UpdateAP") != 0;
  UpdateData = integer("Config", "UpdateData") != 0;
  UpdateLD = integer("Config", "UpdateLD") != 0;
  Check.Enable = integer("Check", "Enable") != 0;
  Check.LD_CKSUM = integer("Check", "LD_CKSUM");
  Check.LD_VER = integer("Check", "LD_VER");
  Check.LD_DATE = integer("Check", "LD_DATE");
  Check.LD_FILE = text("LD_FILE");
  Check.AP_CKSUM = integer("Check", "AP_CKSUM");
  Check.AP_VER = integer("Check", "AP_VER");
  Check.AP_DATE = integer("Check", "AP_DATE");
  Check.AP_FILE = text("AP_FILE");
  Check.DATA_CKSUM = integer("Check", "DATA_CKSUM");
  Check.DATA_FILE = text("DATA_FILE");
  Check.ISP_CKSUM = integer("Check", "ISP_CKSUM");
  Check.ISP_VER = integer("Check", "ISP_VER");
  Check.ISP_DATE = integer("Check", "ISP_DATE");
  Check.ISP_FILE = text("ISP_FILE");
}

TUpdateIni* GetUpdateIni(const std::string& path) {
  std::unique_ptr<TUpdateIni>& single = Single();
  if (!single) single = std::make_unique<TUpdateIni>(path);
  return single.get();
}

void FreeUpdateIni() { Single().reset(); }
