// Graphics adapters as the rest of the program sees them: the identity of one
// adapter, its I2C operations, and the process-wide list of distinct cards.
// The display-library binding that fills the list is not part of the build
// yet, so the process has no builder (Instance() gives none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBaseVideoAdapter {
 public:
  explicit TBaseVideoAdapter(int adapterIndex, std::string name = std::string());
  virtual ~TBaseVideoAdapter();

  // Display-library adapter index.
  int AdapterIndex() const { return adapterIndex_; }
  std::string AdapterName() const { return name_; }

 private:
  int adapterIndex_;
  std::string name_;
};

class IVideoAdapter : public TBaseVideoAdapter {
 public:
  using TBaseVideoAdapter::TBaseVideoAdapter;

  // One I2C read (write) of count bytes at register reg of the device with
  // the address byte address, on the display library's I2C line. Fail while
  // no display library is bound.
  virtual bool I2CRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line);
  virtual bool I2CWrite(std::uint8_t address, std::uint8_t reg, std::uint8_t* data, int count, int line);
};

class TVideoAdapterBuilder {
 public:
  // The distinct cards, first one current when there is any.
  explicit TVideoAdapterBuilder(std::vector<std::unique_ptr<IVideoAdapter>> adapters = {});
  virtual ~TVideoAdapterBuilder();
  TVideoAdapterBuilder(const TVideoAdapterBuilder&) = delete;
  TVideoAdapterBuilder& operator=(const TVideoAdapterBuilder&) = delete;

  // The process-wide builder; none until the display-library binding exists.
  static TVideoAdapterBuilder* Instance();

  // The distinct-card list (not owning).
  const std::vector<IVideoAdapter*>& Adapters() const { return cards_; }
  // Makes the card at position current; false (nothing changes) when out of range.
  bool Select(int position);
  int Selected() const { return selected_; }
  // The current card, or none.
  IVideoAdapter* CurrentAdapter() const;

 private:
  std::vector<std::unique_ptr<IVideoAdapter>> owned_;
  std::vector<IVideoAdapter*> cards_;
  int selected_ = -1;
};
