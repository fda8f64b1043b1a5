// The display library as the run saw it, recorded when a recording runs:
// which file loaded, and the entry points the run reaches with what went in
// and what came back.
#pragma once

#include <string>

#include "adapters/adl.h"

// Records the outcome of loading the library (file "" when none loaded).
void RecordAdlLoad(const std::string& file, bool loaded);

// Puts recording wrappers around the bound entry points the run calls, when
// a recording runs; otherwise leaves api as it is. The wrappers call the
// library's own entry points, kept for the process (one binding records).
void WrapAdlEntryPointsForRecording(AdlEntryPoints& api);
