#include "transport/adl_i2c_io.h"

#include <algorithm>
#include <cstring>

#include "adapters/video_adapter_builder.h"

TAdlI2CIO::TAdlI2CIO() : TAdlI2CIO(TVideoAdapterBuilder::Instance()) {}

TAdlI2CIO::TAdlI2CIO(TVideoAdapterBuilder* builder)
    : builder_(builder), available_(builder != nullptr), adapterIndex_(builder ? builder->SelectedIndex() : -1) {}

TAdlI2CIO::~TAdlI2CIO() = default;

void TAdlI2CIO::SelectAdapter(int adapterIndex) {
  if (!available_) return;
  const auto& cards = builder_->Adapters();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (cards[i] && cards[i]->AdapterIndex() == adapterIndex) {
      builder_->Select(static_cast<int>(i));
      adapterIndex_ = adapterIndex;
      return;
    }
  }
}

IVideoAdapter* TAdlI2CIO::Ready() const {
  if (!available_ || adapterIndex_ < 0 || slaveAddress_ == 0xFF) return nullptr;
  return builder_->CurrentAdapter();
}

bool TAdlI2CIO::Write(const void* packet, std::uint32_t size, std::uint32_t* count, std::uint32_t) {
  IVideoAdapter* adapter = Ready();
  if (!adapter || packet == nullptr || count == nullptr || *count == 0 || size == 0) return false;
  // The register byte and data never reach past the caller's packet.
  const std::uint32_t total = std::min(*count, size);
  const auto* bytes = static_cast<const std::uint8_t*>(packet);
  std::uint8_t data[64] = {};
  const std::uint32_t dataLength = std::min<std::uint32_t>(total - 1, sizeof(data));
  std::memcpy(data, bytes + 1, dataLength);
  *count = dataLength;
  return adapter->I2CWrite(slaveAddress_, bytes[0], data, static_cast<int>(dataLength), line_);
}

bool TAdlI2CIO::Read(void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t) {
  IVideoAdapter* adapter = Ready();
  if (!adapter || buffer == nullptr || count == nullptr || size == 0) return false;
  std::uint8_t frame[kFrameSize] = {};
  std::memcpy(frame, buffer, std::min(size, kFrameSize));
  // Never more than the frame holds, nor more than the caller's buffer.
  const std::uint32_t length = std::min({*count, kFrameSize, size});
  if (!adapter->I2CRead(slaveAddress_, frame[0], frame, static_cast<int>(length), line_)) return false;
  std::memcpy(buffer, frame, length);
  // What was read, not what was asked for: bytes past the frame were never
  // received and must not pass for a reply.
  *count = length;
  return true;
}
