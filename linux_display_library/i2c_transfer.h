// One I2C transfer on /dev/i2c-N through I2C_RDWR: a write sends the register
// byte then the data; a read writes the register byte and reads the count
// after a repeated start. The node is opened for each transfer, so a bus that
// vanished between calls simply fails. The kernel bounds every transfer.
#pragma once

#include <cstdint>
#include <string>

namespace linuxadl {

enum class I2cOutcome {
  Done,
  NoNode,      // the node does not exist (i2c-dev not loaded, bus gone)
  NoAccess,    // no permission to open it
  NotPlainI2c, // not an I2C node, or the adapter cannot do combined transfers
  Failed,      // nobody acknowledged, timed out, or another bus error
};

const char* OutcomeText(I2cOutcome outcome);

I2cOutcome I2cWrite(const std::string& node, int address7, std::uint8_t reg, const std::uint8_t* data, int size);
I2cOutcome I2cRead(const std::string& node, int address7, std::uint8_t reg, std::uint8_t* data, int size);

}  // namespace linuxadl
