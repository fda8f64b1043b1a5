#include "i2c_transfer.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace linuxadl {
namespace {

constexpr int kMaxBytes = 255;
constexpr unsigned kI2cMajor = 89;  // the i2c-dev character devices

class Node {
 public:
  explicit Node(const I2cTarget& target) : target_(target) {
    do {
      fd_ = ::open(target.node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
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
    // The node opened is the adapter numbered as meant, and that number is
    // still the card's bus.
    struct stat st {};
    if (::stat(target_.node.c_str(), &st) != 0) return I2cOutcome::NoNode;
    if (S_ISCHR(st.st_mode) && target_.number >= 0 &&
        (major(st.st_rdev) != kI2cMajor || minor(st.st_rdev) != static_cast<unsigned>(target_.number)))
      return I2cOutcome::NotTheCard;
    if (target_.stillTheCards && !target_.stillTheCards()) return I2cOutcome::NotTheCard;
    unsigned long functions = 0;
    if (::ioctl(fd_, I2C_FUNCS, &functions) != 0 || (functions & I2C_FUNC_I2C) == 0) return I2cOutcome::NotPlainI2c;
    return I2cOutcome::Done;
  }

  I2cOutcome Transfer(i2c_msg* messages, int count) const {
    i2c_rdwr_ioctl_data request{messages, static_cast<__u32>(count)};
    // Once: after EINTR the bytes may already have gone out, and a packet
    // sent twice is two requests to the controller.
    return ::ioctl(fd_, I2C_RDWR, &request) == count ? I2cOutcome::Done : I2cOutcome::Failed;
  }

 private:
  const I2cTarget& target_;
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
    case I2cOutcome::NotTheCard: return "the bus number now belongs to another adapter";
    case I2cOutcome::Failed: return "no answer";
  }
  return "?";
}

I2cOutcome I2cWrite(const I2cTarget& target, int address7, std::uint8_t reg, const std::uint8_t* data, int size) {
  if (!Valid(address7, data, size)) return I2cOutcome::Failed;
  Node bus(target);
  if (const I2cOutcome check = bus.Check(); check != I2cOutcome::Done) return check;
  std::vector<std::uint8_t> bytes{reg};
  if (size > 0) bytes.insert(bytes.end(), data, data + size);
  i2c_msg message{static_cast<__u16>(address7), 0, static_cast<__u16>(bytes.size()), bytes.data()};
  return bus.Transfer(&message, 1);
}

I2cOutcome I2cRead(const I2cTarget& target, int address7, std::uint8_t reg, std::uint8_t* data, int size) {
  if (!Valid(address7, data, size) || size == 0) return I2cOutcome::Failed;
  Node bus(target);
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
