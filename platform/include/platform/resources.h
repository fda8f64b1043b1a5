// Binary data the program carries (resources of the .exe on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The raw data resource of the running program with the given name; false
// when there is none (always on Linux, which carries no driver images).
bool FindProgramData(const char* name, const std::uint8_t*& data, std::size_t& size);

}  // namespace platform
