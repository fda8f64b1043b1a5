// TlvDrv103 loaded as a kernel service: installation through TLoadDriver,
// each answer of the device, and the images the program carries.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kInvalidDeviceRequest = static_cast<NTSTATUS>(0xC0000010);
constexpr NTSTATUS kNoSuchDevice = static_cast<NTSTATUS>(0xC000000E);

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

  std::vector<std::uint8_t> Envelope(const std::uint8_t* key, std::uint32_t innerCode, const TPciConfigRequest& in) {
    std::uint8_t envelope[TReadWrite::kEnvelopeSize];
    EXPECT_TRUE(TReadWrite::BuildEnvelope(cipher_, key, innerCode, &in, sizeof in, envelope));
    return std::vector<std::uint8_t>(envelope, envelope + sizeof envelope);
  }
  const std::uint8_t* Key() const { return reinterpret_cast<const std::uint8_t*>(kTlvDrv103Key); }

  CountingDialogs dialogs_;
  platform::ScopedDialogsOverride useDialogs_{dialogs_};
  TCryptography cipher_;
};

TEST_F(DriverTest, InstallsAnswersEachRequestAndIsRemoved) {
  const DriverImages images = EmbeddedDriverImages();
  ASSERT_NE(images.x64.image, nullptr);
  {
    // This build's image, whatever an earlier run left; stopped and deleted
    // on release, so the prefix keeps no service.
    TLoadDriver loader(GetOsVersion(), images, true, true, true);
    const platform::DeviceHandle device = loader.Handle();
    ASSERT_NE(device, platform::kInvalidDevice);
    EXPECT_EQ(dialogs_.shown, 0);
    EXPECT_EQ(loader.DriverData().image, images.x64.image);  // a native 64-bit process

    TPciConfigRequest read{};
    read.bus = 0;
    read.offset = 0;

    // A well-formed request reaches the bus read, a stub under wine.
    const std::vector<std::uint8_t> valid = Envelope(Key(), TLVDRV103_INNER_READ_PCI, read);
    Answer a = Send(device, valid.data(), 104, 12);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, ErrorOf(kNoSuchDevice));
    // Replaying it gives the same answer: nothing is kept between requests.
    EXPECT_EQ(Send(device, valid.data(), 104, 12).error, ErrorOf(kNoSuchDevice));
    TReadWrite channel(GetOsVersion().OsFlags(0xFFFF), device);
    EXPECT_EQ(channel.ReadPciConfig(0, 0, 0, 0), TReadWrite::kReadFailed);

    // Wrong sizes and other codes.
    for (auto [in, out] : {std::pair{103u, 12u}, {105u, 12u}, {104u, 11u}, {104u, 13u}, {0u, 12u}, {104u, 0u}}) {
      std::vector<std::uint8_t> buffer = valid;
      buffer.resize(in + 1);
      a = Send(device, in ? buffer.data() : nullptr, in, out);
      EXPECT_EQ(a.error, ErrorOf(kInvalidParameter)) << in << " in, " << out << " out";
    }
    EXPECT_EQ(Send(device, valid.data(), 104, 12, 0x22E840).error, ErrorOf(kInvalidDeviceRequest));

    // Envelopes that do not decrypt to a PCI read.
    std::uint8_t otherKey[32];
    std::memcpy(otherKey, Key(), 32);
    otherKey[3] ^= 1;  // outside the part each request replaces
    EXPECT_EQ(Send(device, Envelope(otherKey, TLVDRV103_INNER_READ_PCI, read).data(), 104, 12).error,
              ErrorOf(kAccessDenied));
    // CBC: a flipped bit in one ciphertext block flips the same bit of the
    // next plaintext block; here the first byte of the padding.
    std::vector<std::uint8_t> damaged = valid;
    damaged[TLVDRV103_CIPHER_AT + 16 + 8] ^= 0x80;
    EXPECT_EQ(Send(device, damaged.data(), 104, 12).error, ErrorOf(kAccessDenied));
    // And in the first block it garbles the inner request code.
    damaged = valid;
    damaged[TLVDRV103_CIPHER_AT] ^= 0x80;
    EXPECT_EQ(Send(device, damaged.data(), 104, 12).error, ErrorOf(kInvalidDeviceRequest));
    std::vector<std::uint8_t> garbage(104);
    ASSERT_EQ(cipher_.Random(garbage.data(), garbage.size()), 0u);
    EXPECT_EQ(Send(device, garbage.data(), 104, 12).error, ErrorOf(kInvalidParameter));  // lengths wrong
    garbage[2] = 16; garbage[3] = garbage[4] = garbage[5] = 0;
    garbage[98] = 48; garbage[99] = garbage[100] = garbage[101] = 0;
    EXPECT_EQ(Send(device, garbage.data(), 104, 12).error, ErrorOf(kAccessDenied));

    // Well encrypted, but not a request the driver serves.
    TPciConfigRequest past = read;
    past.offset = 0x100;
    EXPECT_EQ(Send(device, Envelope(Key(), TLVDRV103_INNER_READ_PCI, past).data(), 104, 12).error,
              ErrorOf(kInvalidParameter));
    EXPECT_EQ(Send(device, Envelope(Key(), 0x22E844, read).data(), 104, 12).error, ErrorOf(kInvalidDeviceRequest));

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
