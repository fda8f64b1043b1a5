// What every simulator that runs a program on a umockdev testbed needs: the
// variables a child must see to find the testbed, and a way for the
// simulator itself to run under the preload library.
#pragma once

#include <map>
#include <string>

namespace sim::testbed {

// The file name the preload library is loaded by.
inline constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

// Variables a child needs to see the testbed at root: LD_PRELOAD (the preload
// library ahead of any inherited one), UMOCKDEV_DIR, and an ASAN_OPTIONS that
// lets a sanitized child start behind the preload. Every simulator's testbed
// hands these to its children.
std::map<std::string, std::string> TestbedEnvironment(const std::string& root);

// Building a testbed with parent devices needs this process itself under the
// preload (umockdev checks the simulated sysfs through it). When it is not,
// runs the program again from the start with LD_PRELOAD and ASAN_OPTIONS
// set, keeping its arguments; returns only when that was not needed (true)
// or the restart failed (false). Call it first thing, before any thread
// exists.
bool RestartUnderPreload();

}  // namespace sim::testbed
