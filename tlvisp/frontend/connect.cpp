#include "frontend/connect.h"

#include <cstdio>

#include "adapters/video_adapter_builder.h"
#include "common/console_text.h"
#include "isp/image_file.h"
#include "isp/isp_ld_cmd.h"

namespace {

constexpr std::uint8_t kControllerSlaveAddress = 0x6C;
constexpr int kLineOem = 1;
constexpr int kLineOem3 = 4;

const char* const kInterfaceNames[4] = {"USB", "I2C", "ADL_I2C_OEM", "ADL_I2C_OEM3"};

const char* InterfaceName(int index) {
  return index >= 0 && index < 4 ? kInterfaceNames[index] : "";
}

}  // namespace

bool ConnectController(RunOptions& options, std::string& adapterName) {
  std::unique_ptr<ISPLdCMD>& command = IspCommand();
  command.reset();
  command = std::make_unique<ISPLdCMD>();

  switch (options.InterfaceIndex) {
    case 2:
    case 3: {
      command->SetInterface(ISPLdCMD::kTransportI2C, std::string());
      command->SetI2CTarget(0, kControllerSlaveAddress, options.InterfaceIndex == 2 ? kLineOem : kLineOem3);
      TVideoAdapterBuilder* builder = TVideoAdapterBuilder::Instance();
      if (!builder) {
        ConsolePrintf("Can't Init ADL\n");
        return true;
      }
      IVideoAdapter* adapter = builder->CurrentAdapter();
      if (!adapter) {
        ConsolePrintf("Can't find adapter\n");
        return true;
      }
      adapterName = adapter->AdapterName();
      ConsolePrintf("Adapter: %s\n", adapterName.c_str());
      PrintStatusLine("Adapter", adapterName, 10);
      return true;
    }
    case 0:
      if (!options.DeviceIdRequested || options.DeviceId == 0xFFFFFFFF) return false;
      command->SetInterface(ISPLdCMD::kTransportUsb, std::string());
      if (!command->Open(options.DeviceId)) {
        PrintStatusLine("USB Connection", "Fail", 12);
        return false;
      }
      return true;
    default:
      return true;
  }
}

void PrintInformationReport(const RunOptions& options, const std::string& adapterName) {
  SetTextColour(14);
  ConsolePrintf("[ Configuration ]\n");
  SetTextColour(7);
  ConsolePrintf("Program Interface ...... %s\n", InterfaceName(options.InterfaceIndex));
  if (!adapterName.empty()) ConsolePrintf("Adapter ................ %s\n", adapterName.c_str());

  if (options.ApromRequested) {
    fileinfo image;
    if (LoadImageFile(options.ApromPath, image)) {
      ConsolePrintf("APROM file size ........ %d bytes (0x%X)\n", static_cast<int>(image.FileSize), image.FileSize);
      ConsolePrintf("APROM file checksum .... %04X\n", static_cast<unsigned>(image.Checksum));
    }
  }
  ConsolePrintf("\n");
  if (options.LdromRequested) {
    fileinfo image;
    if (LoadImageFile(options.LdromPath, image)) {
      ConsolePrintf("LDROM file size ........ %d bytes\n", static_cast<int>(image.FileSize));
      ConsolePrintf("LDROM file checksum .... %04X\n", static_cast<unsigned>(image.Checksum));
    }
  }

  SetTextColour(14);
  ConsolePrintf("[ Chip - Current]\n");
  SetTextColour(7);
  if (ISPLdCMD* command = IspCommand().get()) {
    command->SyncPacketNumber();
    std::uint32_t version = command->GetFirmwareVersion();
    const std::uint32_t release = command->GetFirmwareRelease();
    const std::uint32_t hardware = command->GetHardwareVersion();
    const std::uint32_t feature = command->GetFirmwareFeature();
    const std::uint32_t device = command->GetDeviceId();
    if (version > 0xF0000000u) version &= 0xFF;
    ConsolePrintf("FW Version ............. 0x%08X\n", version);
    ConsolePrintf("FW Release ............. 0x%08X\n", release);
    ConsolePrintf("FW Feature ............. 0x%08X\n", feature);
    ConsolePrintf("HW Version ............. 0x%08X\n", hardware);
    ConsolePrintf("Device ID .............. 0x%08X\n", device);

    const std::uint32_t mode = command->GetFlashMode();
    if (mode == 0x20)
      ConsolePrintf("Flash Mode ............. APROM (0x%02X)\n", mode);
    else if (mode == 2 || mode == 0x10)
      ConsolePrintf("Flash Mode ............. LDROM (0x%02X)\n", mode);
    else
      ConsolePrintf("Flash Mode ............. Unknown (0x%02X)\n", mode);

    // Shown even when the request failed, so never leave the pair unset.
    std::uint32_t config[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    command->ReadConfig(config);
    ConsolePrintf("Config0 : Config1 ...... 0x%08X : 0x%08X\n", config[0], config[1]);

    std::uint32_t rom[2] = {0, 0};
    if (command->GetRomState(rom)) {
      ConsolePrintf("ROM Data ............... LDROM[ %s ] APROM[ %s ]\n", rom[0] == 0xFFFFFFFF ? "Empty" : "OK",
                  rom[1] == 0xFFFFFFFF ? "Empty" : "OK");
    }
  }
  ConsolePrintf("\n");
  SetTextColour(7);
}
