// The controller's reply values and faults as "name=value" options, the
// syntax the simulators share (see sim/usb/README.md for the list).
#pragma once

#include <cstdint>
#include <string>

#include "controller/controller_model.h"

namespace sim {

// Decimal or 0x hexadecimal, 32 bits, no sign.
bool ParseOptionNumber(const std::string& text, std::uint32_t& value);

// One option: fw= release= hw= feature= devid= flash= config0= config1= ldrom=
// aprom= delay= shortbytes= (values), silence= stale= wrongnum= short= leadin=
// disappear= (counts, also "always"), or "silent". False for anything else.
bool ApplyControllerOption(const std::string& option, ControllerSettings& settings, Faults& faults);

}  // namespace sim
