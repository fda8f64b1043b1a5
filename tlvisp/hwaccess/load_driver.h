// Places, registers, starts and opens the kernel driver TlvDrv103 (unit
// Loaddriver).
#pragma once

#include <cstdint>
#include <string>

#include "hwaccess/os_version.h"
#include "platform/services.h"

// One driver image inside the program; none for an unsupported system.
struct TRwDrvData {
  const std::uint8_t* image = nullptr;
  std::uint32_t length = 0;
};

// The images the program can offer. This toolchain builds the x86 and x64
// kernel drivers only; Windows 9x and IA-64 have none.
struct DriverImages {
  TRwDrvData win9x;
  TRwDrvData x86;
  TRwDrvData ia64;
  TRwDrvData x64;
};

// Resource names of the images inside the program.
inline constexpr char kDriverImageX86[] = "TLVDRV103_X86";
inline constexpr char kDriverImageX64[] = "TLVDRV103_X64";

// The images the running program carries.
DriverImages EmbeddedDriverImages();

// The image for the system os describes. A native process gets the image of
// its own architecture (a 64-bit build runs natively on x64 Windows).
TRwDrvData ChooseDriverImage(const TOsVersion& os, const DriverImages& images);

inline constexpr char kDriverCannotBeLoaded[] =
    "Driver cannot be loaded, re-install the program may fix the issue, if it happens again, report the problem "
    "with your system configuration as detail as possible.";

class TLoadDriver {
 public:
  // The process's installer, made on the first call with these flags (later
  // flags are ignored); the first call installs the driver.
  static TLoadDriver& Instance(bool forceWrite, bool stopOnRelease, bool deleteOnRelease);
  // Destroys the process's installer (closing the device) and forgets it.
  static void FreeInstance();

  // Chooses the image for os and installs it.
  TLoadDriver(const TOsVersion& os, const DriverImages& images, bool forceWrite, bool stopOnRelease,
              bool deleteOnRelease);
  virtual ~TLoadDriver();
  TLoadDriver(const TLoadDriver&) = delete;
  TLoadDriver& operator=(const TLoadDriver&) = delete;

  // The open device, or platform::kInvalidDevice.
  platform::DeviceHandle Handle() const { return handle_; }
  const TRwDrvData& DriverData() const { return data_; }

  // Places the image, registers and starts the service and opens its device;
  // shows the error dialog when the device cannot be opened in the end.
  platform::DeviceHandle Install(const std::string& name, const TRwDrvData& data);
  // Closes the device; stops and deletes the service when the flags say so.
  void Uninstall();

  const bool ForceWrite;
  const bool StopOnRelease;
  const bool DeleteOnRelease;

 private:
  platform::DeviceHandle InstallNt(const std::string& name, const std::string& driverFile,
                                   const std::string& devicePath);
  bool PlaceImage(const std::string& driverFile, const TRwDrvData& data);

  const TOsVersion& os_;
  TRwDrvData data_;
  platform::DeviceHandle handle_ = platform::kInvalidDevice;
};
