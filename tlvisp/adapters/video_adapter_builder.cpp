#include "adapters/video_adapter_builder.h"

TBaseVideoAdapter::TBaseVideoAdapter(int adapterIndex, std::string name)
    : adapterIndex_(adapterIndex), name_(std::move(name)) {}

TBaseVideoAdapter::~TBaseVideoAdapter() = default;

bool IVideoAdapter::I2CRead(std::uint8_t, std::uint8_t, std::uint8_t*, int, int) { return false; }

bool IVideoAdapter::I2CWrite(std::uint8_t, std::uint8_t, std::uint8_t*, int, int) { return false; }

TVideoAdapterBuilder::TVideoAdapterBuilder(std::vector<std::unique_ptr<IVideoAdapter>> adapters)
    : owned_(std::move(adapters)) {
  for (auto& adapter : owned_) cards_.push_back(adapter.get());
  if (!cards_.empty()) selected_ = 0;
}

TVideoAdapterBuilder::~TVideoAdapterBuilder() = default;

TVideoAdapterBuilder* TVideoAdapterBuilder::Instance() { return nullptr; }

bool TVideoAdapterBuilder::Select(int position) {
  if (position < 0 || position >= static_cast<int>(cards_.size())) return false;
  selected_ = position;
  return true;
}

IVideoAdapter* TVideoAdapterBuilder::CurrentAdapter() const {
  return selected_ < 0 ? nullptr : cards_[static_cast<std::size_t>(selected_)];
}
