// Discovery over a stand-in folder with its own settings file and a PCI
// reader that records what it is asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapters/adl.h"
#include "adapters/config.h"
#include "adapters/video_adapter_builder.h"
#include "stand_in.h"

namespace adltest {

struct PciRead {
  int bus, device, function;
  std::uint32_t reg;
  bool operator==(const PciRead&) const = default;
};

struct Discovery {
  // The PCI reader gives identity 0x73101F4C and the given subsystem value.
  explicit Discovery(const std::string& scenario, const std::string& iniText = std::string(),
                     std::uint32_t subsystem = 0x24011F4C)
      : folder(scenario), adl(folder.Folder()) {
    if (!iniText.empty()) testing_support::WriteFile(folder.File("TlvISP.ini"), iniText);
    config = std::make_unique<TConfig>(folder.File("TlvISP.ini"));
    builder = std::make_unique<TVideoAdapterBuilder>(
        &adl, config.get(), [this, subsystem](std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint32_t r) {
          reads.push_back({b, d, f, r});
          return r == 0 ? 0x73101F4Cu : subsystem;
        });
  }
  std::string Ini() const { return testing_support::ReadFile(folder.File("TlvISP.ini")); }
  IVideoAdapter& Card(std::size_t i = 0) const { return *builder->Adapters().at(i); }

  StandIn folder;
  TADL adl;
  std::unique_ptr<TConfig> config;
  std::vector<PciRead> reads;
  std::unique_ptr<TVideoAdapterBuilder> builder;
};

}  // namespace adltest
