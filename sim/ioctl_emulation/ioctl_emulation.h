// Answers ioctls on a umockdev testbed's device node in this process, for
// programs that run under the preload library. The node's reads, writes and
// poll stay with whatever the node is (a pty, a plain file); only the
// requests the handler takes are answered here, on a umockdev worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace sim {

// A piece of the calling program's memory, copied here. What the handler
// writes into Data() goes back to the program when the call completes.
class IoctlBuffer {
 public:
  IoctlBuffer() = default;
  explicit IoctlBuffer(UMockdevIoctlData* data) : data_(data) {}
  ~IoctlBuffer();
  IoctlBuffer(IoctlBuffer&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  IoctlBuffer& operator=(IoctlBuffer&& other) noexcept;
  IoctlBuffer(const IoctlBuffer&) = delete;
  IoctlBuffer& operator=(const IoctlBuffer&) = delete;

  bool Valid() const { return data_ != nullptr; }
  std::uint8_t* Data() const;
  std::size_t Size() const;
  // The program's memory that a pointer stored at offset in this buffer
  // points to, size bytes of it. Invalid when it cannot be read.
  IoctlBuffer Follow(std::size_t offset, std::size_t size) const;

 private:
  UMockdevIoctlData* data_ = nullptr;
};

// One ioctl call of the program.
class IoctlCall {
 public:
  explicit IoctlCall(UMockdevIoctlClient* client) : client_(client) {}
  unsigned long Request() const;
  // The argument as a plain number (requests that pass a value, not a pointer).
  unsigned long Value() const;
  // size bytes of the program's memory the argument points to.
  IoctlBuffer Argument(std::size_t size) const;
  // The call returns result to the program, with errno set to error when
  // result is -1. Buffers taken from this call are written back first, so
  // let them go out of scope after this, not before.
  void Complete(long result, int error = 0);

 private:
  UMockdevIoctlClient* client_;
};

// Returns true when it answered the call (Complete was called); false leaves
// the request to umockdev's default, which fails it.
using IoctlHandler = std::function<bool(IoctlCall&)>;

class IoctlEmulation {
 public:
  // Attaches handler to node ("/dev/…") of testbed; the node must exist.
  IoctlEmulation(UMockdevTestbed* testbed, const std::string& node, IoctlHandler handler);
  // Detaches; no call is in the handler after this returns.
  ~IoctlEmulation();
  IoctlEmulation(const IoctlEmulation&) = delete;
  IoctlEmulation& operator=(const IoctlEmulation&) = delete;

  bool Attached() const;
  // Why attaching failed; empty when it worked.
  const std::string& Error() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace sim
