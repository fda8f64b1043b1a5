#include "ioctl_emulation/ioctl_emulation.h"

#include <umockdev.h>

#include <cstring>
#include <atomic>
#include <mutex>

namespace sim {

IoctlBuffer::~IoctlBuffer() {
  if (data_) umockdev_ioctl_data_unref(data_);
}

IoctlBuffer& IoctlBuffer::operator=(IoctlBuffer&& other) noexcept {
  if (this != &other) {
    if (data_) umockdev_ioctl_data_unref(data_);
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

std::uint8_t* IoctlBuffer::Data() const { return data_ ? data_->data : nullptr; }

std::size_t IoctlBuffer::Size() const { return data_ && data_->data_len > 0 ? static_cast<std::size_t>(data_->data_len) : 0; }

IoctlBuffer IoctlBuffer::Follow(std::size_t offset, std::size_t size) const {
  if (!data_ || offset + sizeof(void*) > Size()) return IoctlBuffer();
  GError* error = nullptr;
  UMockdevIoctlData* child = umockdev_ioctl_data_resolve(data_, offset, size, &error);
  if (error) {
    g_error_free(error);
    return IoctlBuffer();
  }
  // The parent keeps its own reference for writing back; this one is ours.
  return IoctlBuffer(child);
}

unsigned long IoctlCall::Request() const { return umockdev_ioctl_client_get_request(client_); }

unsigned long IoctlCall::Value() const {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client_);
  unsigned long value = 0;
  if (arg && arg->data && static_cast<std::size_t>(arg->data_len) >= sizeof value) std::memcpy(&value, arg->data, sizeof value);
  return value;
}

IoctlBuffer IoctlCall::Argument(std::size_t size) const {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client_);
  if (!arg) return IoctlBuffer();
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
  if (error) {
    g_error_free(error);
    return IoctlBuffer();
  }
  return IoctlBuffer(data);
}

void IoctlCall::Complete(long result, int error) { umockdev_ioctl_client_complete(client_, result, error); }

struct IoctlEmulation::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::string node;
  IoctlHandler handler;
  UMockdevIoctlBase* base = nullptr;
  gulong signal = 0;
  std::atomic<bool> attached{false};
  std::string error;
  std::mutex mutex;  // held while the handler runs, and while detaching

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    Impl* impl = static_cast<std::shared_ptr<Impl>*>(self)->get();
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->attached || !impl->handler) return FALSE;
    IoctlCall call(client);
    return impl->handler(call) ? TRUE : FALSE;
  }
};

IoctlEmulation::IoctlEmulation(UMockdevTestbed* testbed, const std::string& node, IoctlHandler handler)
    : impl_(std::make_shared<Impl>()) {
  impl_->testbed = testbed;
  impl_->node = node;
  impl_->handler = std::move(handler);
  if (!testbed) {
    impl_->error = "no testbed";
    return;
  }
  impl_->base = umockdev_ioctl_base_new();
  // A call may still be running on umockdev's thread while this object goes
  // away: the signal's closure keeps the state alive until it is done.
  impl_->signal = g_signal_connect_data(
      impl_->base, "handle-ioctl", G_CALLBACK(&Impl::OnIoctl), new std::shared_ptr<Impl>(impl_),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Impl>*>(data); }, GConnectFlags(0));
  GError* error = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->attached = umockdev_testbed_attach_ioctl(testbed, node.c_str(), impl_->base, &error);
  }
  if (!impl_->attached) {
    impl_->error = error && error->message ? error->message : "umockdev refused the node";
    if (error) g_error_free(error);
  }
}

IoctlEmulation::~IoctlEmulation() {
  bool wasAttached;
  {
    // Waits for a call in the handler; later calls are left alone.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    wasAttached = impl_->attached;
    impl_->attached = false;
  }
  if (wasAttached) {
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(impl_->testbed, impl_->node.c_str(), &error);
    if (error) g_error_free(error);
  }
  if (impl_->base) {
    if (impl_->signal) g_signal_handler_disconnect(impl_->base, impl_->signal);
    g_object_unref(impl_->base);
  }
}

bool IoctlEmulation::Attached() const { return impl_->attached; }

const std::string& IoctlEmulation::Error() const { return impl_->error; }

}  // namespace sim
