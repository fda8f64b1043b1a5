// Native test programs run in private namespaces of their own:
// - a mount namespace with fresh /run/lock and /dev/shm: the programs and
//   helpers they start see only their own instance locks and share areas,
//   and whatever those leave behind goes away with the namespace;
// - a PID namespace whose first process stays behind the tests and reaps:
//   when the test program ends, however it ends (a failed assertion, a
//   crash, the test runner's kill after the time limit), the kernel ends
//   every process it started, down to daemons and detached shell loops;
// - a wine session of their own (WINE_RUN_SESSION for scripts/wine-run):
//   Windows programs a test starts share one wine server with each other,
//   never with another test's, and the session is removed at the end.
#pragma once

#include <string>

namespace testing_support {

// Enters the namespaces (as root directly, otherwise inside a user
// namespace of our own). Returns in the process that runs the tests; the
// processes kept outside it exit with its status. False with a reason in
// error when the system refuses.
bool EnterPrivateRunFolders(std::string& error);

}  // namespace testing_support
