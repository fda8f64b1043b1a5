// GPU I2C transport: reaches the lighting controller over one of the graphics
// card's I2C lines through the current adapter of the adapter builder. Keeps
// no connection; every transfer is one self-contained adapter call.
#pragma once

#include <cstdint>

class TVideoAdapterBuilder;

class TAdlI2CIO {
 public:
  // Uses the process-wide builder.
  TAdlI2CIO();
  // Uses builder (none makes every transfer fail).
  explicit TAdlI2CIO(TVideoAdapterBuilder* builder);
  virtual ~TAdlI2CIO();
  TAdlI2CIO(const TAdlI2CIO&) = delete;
  TAdlI2CIO& operator=(const TAdlI2CIO&) = delete;

  // Makes the card with that display-library adapter index current; an index
  // no listed card has changes nothing.
  void SelectAdapter(int adapterIndex);
  void SetSlaveAddress(std::uint8_t address) { slaveAddress_ = address; }
  void SetLine(int line) { line_ = line; }

  // Sends packet byte 0 as the register byte and the next *count - 1 bytes
  // as data (never more than the packet holds); *count becomes the data
  // length. The time limit is not used.
  bool Write(const void* packet, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs);
  // Reads *count bytes (at most 12, the frame, and at most size) from the
  // register given by the buffer's first byte into the buffer, and sets
  // *count to the bytes read; a failed read leaves both unchanged.
  bool Read(void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs);

  bool Available() const { return available_; }
  int AdapterIndex() const { return adapterIndex_; }
  std::uint8_t SlaveAddress() const { return slaveAddress_; }
  int Line() const { return line_; }

  static constexpr std::uint32_t kFrameSize = 12;

 private:
  class IVideoAdapter* Ready() const;

  TVideoAdapterBuilder* builder_;
  bool available_;
  int adapterIndex_;
  std::uint8_t slaveAddress_ = 0xFF;
  int line_ = 4;
};
