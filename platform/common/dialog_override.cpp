#include "platform/dialog.h"

namespace platform {

Dialogs& SystemDialogs();  // the backend's own

namespace {
Dialogs* g_override = nullptr;
}

Dialogs& CurrentDialogs() { return g_override ? *g_override : SystemDialogs(); }

ScopedDialogsOverride::ScopedDialogsOverride(Dialogs& value) : previous_(g_override) { g_override = &value; }

ScopedDialogsOverride::~ScopedDialogsOverride() { g_override = previous_; }

}  // namespace platform
