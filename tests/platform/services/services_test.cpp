// The service manager under wine: a service marked for deletion (deleted while
// a handle to it is open) counts as existing, and once it is gone a new one is
// made in its place.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/services.h"

namespace {

constexpr const char* kName = "TlvIspMarkedProbe";

TEST(ServicesTest, ServiceMarkedForDeletionCountsAsExistingUntilItIsGone) {
  platform::Services& services = platform::CurrentServices();
  const platform::ServiceHandle manager = services.OpenManager();
  ASSERT_NE(manager, 0u);
  const std::string image = services.SystemFolder() + "\\drivers\\" + kName + ".sys";

  bool exists = true;
  platform::ServiceHandle held = services.CreateKernelService(manager, kName, image, &exists);
  if (held == 0 && exists) held = services.OpenService(manager, kName);  // left over from an earlier run
  ASSERT_NE(held, 0u);
  ASSERT_TRUE(services.DeleteService(held));  // marked: the handle is still open

  const platform::ServiceHandle again = services.CreateKernelService(manager, kName, image, &exists);
  EXPECT_EQ(again, 0u);
  EXPECT_TRUE(exists) << "a service marked for deletion still exists";
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  services.CloseService(again);

  services.CloseService(held);  // the last handle: the service goes
  const platform::ServiceHandle fresh = services.CreateKernelService(manager, kName, image, &exists);
  EXPECT_NE(fresh, 0u);
  EXPECT_FALSE(exists);
  if (fresh != 0) {
    services.DeleteService(fresh);
    services.CloseService(fresh);
  }
  services.CloseService(manager);
}

}  // namespace
