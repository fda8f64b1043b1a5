// TlvDrv103 loaded as a kernel service: installation through TLoadDriver,
// each answer of the device, and the images the program carries.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_control_table.h"
#include "hwaccess/cryptography.h"
#include "hwaccess/load_driver.h"
#include "hwaccess/read_write.h"
#include "platform/dialog.h"
#include "platform/services.h"

namespace {

class CountingDialogs : public platform::Dialogs {
 public:
  void ShowError(const std::string&) override { ++shown; }
  int shown = 0;
};

// The Win32 error an NTSTATUS of the driver arrives as.
DWORD ErrorOf(NTSTATUS status) { return RtlNtStatusToDosError(status); }

void RemoveService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  if (SC_HANDLE service = OpenServiceA(manager, "TlvDrv103", SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

bool ServiceExists() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? OpenServiceA(manager, "TlvDrv103", SERVICE_QUERY_STATUS) : nullptr;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return service != nullptr;
}

struct Answer {
  bool ok;
  DWORD error;
  std::uint32_t returned;
  TPciConfigRequest record;
};

Answer Send(platform::DeviceHandle device, const void* in, std::uint32_t inSize, std::uint32_t outSize,
            std::uint32_t code = TLVDRV103_IOCTL_ENVELOPE) {
  Answer a{};
  std::vector<std::uint8_t> out(outSize + 1, 0xCC);
  std::uint32_t error = 0;
  a.ok = platform::CurrentServices().DeviceControl(device, code, in, inSize, out.data(), outSize, &a.returned, &error);
  a.error = a.ok ? 0 : error;
  std::memcpy(&a.record, out.data(), std::min<std::size_t>(sizeof a.record, outSize));
  return a;
}

class DriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RemoveService(); }
  static void TearDownTestSuite() { RemoveService(); }

  CountingDialogs dialogs_;
  platform::ScopedDialogsOverride useDialogs_{dialogs_};
  TCryptography cipher_;
};

// The x64 image from the file TLV_DRIVER_X64_IMAGE names, when set (the
// signing test runs this suite on a signed image); it must carry a
// signature then. Otherwise the image this program carries.
DriverImages ImagesUnderTest(std::vector<std::uint8_t>& file) {
  DriverImages images = EmbeddedDriverImages();
  const char* path = std::getenv("TLV_DRIVER_X64_IMAGE");
  if (path == nullptr || *path == '\0') return images;
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path;
  if (handle == INVALID_HANDLE_VALUE) return DriverImages{};
  file.resize(GetFileSize(handle, nullptr));
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(handle, file.data(), static_cast<DWORD>(file.size()), &read, nullptr) && read == file.size());
  CloseHandle(handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(file.data() + dos->e_lfanew);
  EXPECT_GT(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size, 0u) << path << " is not signed";
  images.x64 = TRwDrvData{file.data(), static_cast<std::uint32_t>(file.size())};
  return images;
}

TEST_F(DriverTest, InstallsAnswersEachRequestAndIsRemoved) {
  std::vector<std::uint8_t> file;
  const DriverImages images = ImagesUnderTest(file);
  ASSERT_NE(images.x64.image, nullptr);
  {
    // This build's image, whatever an earlier run left; stopped and deleted
    // on release, so the prefix keeps no service.
    TLoadDriver loader(GetOsVersion(), images, true, true, true);
    const platform::DeviceHandle device = loader.Handle();
    ASSERT_NE(device, platform::kInvalidDevice);
    EXPECT_EQ(dialogs_.shown, 0);
    EXPECT_EQ(loader.DriverData().image, images.x64.image);  // a native 64-bit process

    const std::vector<driver_table::Request> table = driver_table::Requests(cipher_);
    ASSERT_TRUE(driver_table::Complete(table));
    for (const driver_table::Request& r : table) {
      const Answer a = Send(device, r.Input(), r.inSize, r.outSize, r.code);
      EXPECT_FALSE(a.ok) << r.name;
      EXPECT_EQ(a.error, ErrorOf(static_cast<NTSTATUS>(r.status))) << r.name;
    }
    TReadWrite channel(GetOsVersion().OsFlags(0xFFFF), device);
    EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0), TReadWrite::kReadFailed);
  }
  EXPECT_FALSE(ServiceExists());
}

// The images are kernel drivers of their machine, relocatable.
TEST(DriverImagesTest, NativeRelocatableDriverForEachMachine) {
  const DriverImages images = EmbeddedDriverImages();
  for (auto [image, machine] : {std::pair{images.x86, IMAGE_FILE_MACHINE_I386}, {images.x64, IMAGE_FILE_MACHINE_AMD64}}) {
    ASSERT_NE(image.image, nullptr);
    ASSERT_GT(image.length, sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.image);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LT(static_cast<std::uint32_t>(dos->e_lfanew) + 256, image.length);
    const std::uint8_t* nt = image.image + dos->e_lfanew;
    std::uint32_t signature;
    std::memcpy(&signature, nt, 4);
    ASSERT_EQ(signature, IMAGE_NT_SIGNATURE);
    IMAGE_FILE_HEADER file;
    std::memcpy(&file, nt + 4, sizeof file);
    EXPECT_EQ(file.Machine, machine);
    EXPECT_EQ(file.Characteristics & IMAGE_FILE_RELOCS_STRIPPED, 0);
    const std::uint8_t* optional = nt + 4 + sizeof file;
    std::uint16_t magic, subsystem;
    std::memcpy(&magic, optional, 2);
    std::uint32_t relocSize = 0;
    if (machine == IMAGE_FILE_MACHINE_I386) {
      ASSERT_EQ(magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
      IMAGE_OPTIONAL_HEADER32 h;
      std::memcpy(&h, optional, sizeof h);
      subsystem = h.Subsystem;
      relocSize = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
    } else {
      ASSERT_EQ(magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
      IMAGE_OPTIONAL_HEADER64 h;
      std::memcpy(&h, optional, sizeof h);
      subsystem = h.Subsystem;
      relocSize = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
    }
    EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_NATIVE) << machine;
    EXPECT_GT(relocSize, 0u) << machine;
  }
}

}  // namespace
