#include "fake_hid.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/clock.h"

namespace sim {

namespace {

struct Pending {
  std::vector<std::uint8_t> bytes;
  std::uint64_t readyAtMs = 0;
};

struct Device {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  ControllerModel* model = nullptr;
  std::deque<Pending> input;
  std::uint32_t failWrites = 0;
  bool failOpens = false;
  FakeHidStats stats;
};

}  // namespace

struct FakeHid::State {
  std::mutex mutex;
  bool available = true;
  std::vector<std::shared_ptr<Device>> devices;
  std::function<void(std::uint32_t)> waiter;

  std::shared_ptr<Device> Find(const std::string& path) {
    for (auto& device : devices)
      if (device->path == path) return device;
    return nullptr;
  }

  void Wait(std::uint32_t ms) {
    if (ms == 0) return;
    if (waiter)
      waiter(ms);
    else
      platform::CurrentClock().Sleep(ms);
  }
};

namespace {

class FakeHandle : public platform::HidHandle {
 public:
  FakeHandle(std::shared_ptr<FakeHid::State> state, std::shared_ptr<Device> device, bool read, bool write)
      : state_(std::move(state)), device_(std::move(device)), read_(read), write_(write) {}

  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    if (transferred) *transferred = 0;
    std::unique_lock<std::mutex> lock(state_->mutex);
    ++device_->stats.writes;
    device_->stats.writeLimits.push_back(timeoutMs);
    if (!write_ || data == nullptr || !Attached()) return false;
    if (device_->failWrites > 0) {
      --device_->failWrites;
      return false;
    }
    ControllerModel* model = device_->model;
    lock.unlock();
    std::vector<Reply> replies = model->HandleReport(data, size);
    const std::uint64_t now = platform::CurrentClock().NowMs();
    lock.lock();
    for (Reply& reply : replies) device_->input.push_back({std::move(reply.bytes), now + reply.delayMs});
    if (transferred) *transferred = size;
    return true;
  }

  bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    if (transferred) *transferred = 0;
    std::unique_lock<std::mutex> lock(state_->mutex);
    ++device_->stats.reads;
    device_->stats.readLimits.push_back(timeoutMs);
    if (!read_ || data == nullptr || !Attached()) return false;
    const std::uint64_t now = platform::CurrentClock().NowMs();
    if (device_->input.empty() || device_->input.front().readyAtMs > now + timeoutMs) {
      lock.unlock();
      state_->Wait(timeoutMs);
      return false;
    }
    Pending report = std::move(device_->input.front());
    device_->input.pop_front();
    lock.unlock();
    if (report.readyAtMs > now) state_->Wait(static_cast<std::uint32_t>(report.readyAtMs - now));
    const std::size_t n = std::min(size, report.bytes.size());
    if (n > 0) std::memcpy(data, report.bytes.data(), n);
    if (transferred) *transferred = n;
    return true;
  }

  void CancelIo() override {}

 private:
  // Holding state_->mutex. A removed or vanished device fails every transfer.
  bool Attached() const {
    return state_->Find(device_->path) == device_ && device_->model != nullptr && device_->model->Present();
  }

  std::shared_ptr<FakeHid::State> state_;
  std::shared_ptr<Device> device_;
  bool read_;
  bool write_;
};

}  // namespace

FakeHid::FakeHid() : state_(std::make_shared<State>()) {}

FakeHid::~FakeHid() = default;

void FakeHid::AddDevice(const std::string& path, std::uint16_t vendorId, std::uint16_t productId,
                        ControllerModel& model) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto device = std::make_shared<Device>();
  device->path = path;
  device->vendorId = vendorId;
  device->productId = productId;
  device->model = &model;
  state_->devices.push_back(std::move(device));
}

void FakeHid::RemoveDevice(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto& devices = state_->devices;
  devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const auto& d) { return d->path == path; }),
                devices.end());
}

void FakeHid::SetAvailable(bool available) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->available = available;
}

void FakeHid::FailWrites(const std::string& path, std::uint32_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (auto device = state_->Find(path)) device->failWrites = count;
}

void FakeHid::FailOpens(const std::string& path, bool fail) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (auto device = state_->Find(path)) device->failOpens = fail;
}

void FakeHid::SetWaiter(std::function<void(std::uint32_t)> waiter) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->waiter = std::move(waiter);
}

FakeHidStats FakeHid::Stats(const std::string& path) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto device = state_->Find(path);
  return device ? device->stats : FakeHidStats{};
}

std::size_t FakeHid::PendingInput(const std::string& path) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto device = state_->Find(path);
  return device ? device->input.size() : 0;
}

void FakeHid::ClearInput(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (auto device = state_->Find(path)) device->input.clear();
}

bool FakeHid::Available() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->available;
}

bool FakeHid::Enumerate(std::vector<platform::HidDeviceInfo>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->available) return false;
  for (const auto& device : state_->devices)
    if (device->model->Present()) out.push_back({device->path, device->vendorId, device->productId});
  return true;
}

std::unique_ptr<platform::HidHandle> FakeHid::Open(const std::string& path, bool read, bool write) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto device = state_->Find(path);
  if (!state_->available || !device || device->failOpens || !device->model->Present()) return nullptr;
  ++device->stats.opens;
  return std::make_unique<FakeHandle>(state_, device, read, write);
}

}  // namespace sim
