// Bytes as text, the way every simulator's log writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::testbed {

// Bytes as lower-case hexadecimal digits.
std::string HexBytes(const std::uint8_t* data, std::size_t size);

}  // namespace sim::testbed
