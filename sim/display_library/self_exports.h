// What the stand-in needs to know about itself as a loaded library.
#pragma once

#include <string>
#include <vector>

// Every display-library name the stand-in exports.
const std::vector<const char*>& ExportedNames();
// Makes this library's own export of name invisible to later look-ups by name,
// as if the library had never had it.
void HideExport(const char* name);
// The folder holding this library file, with a trailing separator.
std::string StandInFolder();
// Run once when the library is loaded: reads the scenario, hides entry points.
void StandInLoaded();
