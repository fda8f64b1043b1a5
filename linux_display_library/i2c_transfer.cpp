#include "i2c_transfer.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace linuxadl {
namespace {

constexpr int kMaxBytes = 255;

class Node {
 public:
  explicit Node(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    error_ = fd_ < 0 ? errno : 0;
  }
  ~Node() {
    if (fd_ >= 0) ::close(fd_);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  I2cOutcome Check() const {
    if (fd_ < 0) return error_ == EACCES || error_ == EPERM ? I2cOutcome::NoAccess : I2cOutcome::NoNode;
    unsigned long functions = 0;
    if (::ioctl(fd_, I2C_FUNCS, &functions) != 0 || (functions & I2C_FUNC_I2C) == 0) return I2cOutcome::NotPlainI2c;
    return I2cOutcome::Done;
  }

  I2cOutcome Transfer(i2c_msg* messages, int count) const {
    i2c_rdwr_ioctl_data request{messages, static_cast<__u32>(count)};
    int result;
    do {
      result = ::ioctl(fd_, I2C_RDWR, &request);
    } while (result < 0 && errno == EINTR);
    return result == count ? I2cOutcome::Done : I2cOutcome::Failed;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

bool Valid(int address7, const std::uint8_t* data, int size) {
  return address7 >= 0 && address7 <= 0x7F && size >= 0 && size <= kMaxBytes && (size == 0 || data != nullptr);
}

}  // namespace

const char* OutcomeText(I2cOutcome outcome) {
  switch (outcome) {
    case I2cOutcome::Done: return "answers";
    case I2cOutcome::NoNode: return "no such node (is i2c-dev loaded?)";
    case I2cOutcome::NoAccess: return "no permission to open the node";
    case I2cOutcome::NotPlainI2c: return "not a plain I2C bus";
    case I2cOutcome::Failed: return "no answer";
  }
  return "?";
}

I2cOutcome I2cWrite(const std::string& node, int address7, std::uint8_t reg, const std::uint8_t* data, int size) {
  if (!Valid(address7, data, size)) return I2cOutcome::Failed;
  Node bus(node);
  if (const I2cOutcome check = bus.Check(); check != I2cOutcome::Done) return check;
  std::vector<std::uint8_t> bytes{reg};
  if (size > 0) bytes.insert(bytes.end(), data, data + size);
  i2c_msg message{static_cast<__u16>(address7), 0, static_cast<__u16>(bytes.size()), bytes.data()};
  return bus.Transfer(&message, 1);
}

I2cOutcome I2cRead(const std::string& node, int address7, std::uint8_t reg, std::uint8_t* data, int size) {
  if (!Valid(address7, data, size) || size == 0) return I2cOutcome::Failed;
  Node bus(node);
  if (const I2cOutcome check = bus.Check(); check != I2cOutcome::Done) return check;
  std::uint8_t registerByte = reg;
  // Read into our own buffer: a failed read leaves the caller's bytes alone.
  std::vector<std::uint8_t> in(static_cast<std::size_t>(size), 0);
  i2c_msg messages[2] = {{static_cast<__u16>(address7), 0, 1, &registerByte},
                         {static_cast<__u16>(address7), I2C_M_RD, static_cast<__u16>(size), in.data()}};
  const I2cOutcome outcome = bus.Transfer(messages, 2);
  if (outcome == I2cOutcome::Done) std::memcpy(data, in.data(), in.size());
  return outcome;
}

}  // namespace linuxadl
