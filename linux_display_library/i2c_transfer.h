// One I2C transfer on /dev/i2c-N through I2C_RDWR: a write sends the register
// byte then the data; a read writes the register byte and reads the count
// after a repeated start. The node is opened for each transfer, so a bus that
// vanished between calls simply fails, and the opened node is checked to be
// the bus meant before a byte goes out. The kernel bounds every transfer; an
// interrupted one is never sent again (the controller may have taken it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace linuxadl {

enum class I2cOutcome {
  Done,
  NoNode,      // the node does not exist (i2c-dev not loaded, bus gone)
  NoAccess,    // no permission to open it
  NotPlainI2c, // not an I2C node, or the adapter cannot do combined transfers
  NotTheCard,  // the node's number now belongs to another adapter
  Failed,      // nobody acknowledged, timed out, interrupted, or another bus error
};

// The bus a transfer is meant for: its node and number, and a check that the
// number still names the card's bus (none: no check).
struct I2cTarget {
  std::string node;  // "/dev/i2c-N"
  int number = -1;
  std::function<bool()> stillTheCards;
};

const char* OutcomeText(I2cOutcome outcome);

I2cOutcome I2cWrite(const I2cTarget& bus, int address7, std::uint8_t reg, const std::uint8_t* data, int size);
I2cOutcome I2cRead(const I2cTarget& bus, int address7, std::uint8_t reg, std::uint8_t* data, int size);

}  // namespace linuxadl
