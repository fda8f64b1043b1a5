// Native test programs run in a private mount namespace of their own with
// fresh /run/lock and /dev/shm: the programs and helpers they start see
// only their own instance locks and share areas, and whatever those leave
// behind goes away with the namespace.
#pragma once

#include <string>

namespace testing_support {

// Enters the namespace (as root directly, otherwise inside a user namespace
// of our own). False with a reason in error when the system refuses.
bool EnterPrivateRunFolders(std::string& error);

}  // namespace testing_support
