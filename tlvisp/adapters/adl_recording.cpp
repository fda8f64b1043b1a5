#include "adapters/adl_recording.h"

#include <cstdint>

#include "platform/recording.h"

namespace {

// The library's own entry points behind the wrappers.
ADL2_ADAPTER_NUMBEROFADAPTERS_GET g_numberOfAdapters = nullptr;
ADL2_ADAPTER_ADAPTERINFO_GET g_adapterInfo = nullptr;
ADL2_ADAPTER_ACTIVE_GET g_active = nullptr;
ADL2_OVERDRIVE_CAPS g_overdriveCaps = nullptr;
ADL2_DISPLAY_WRITEANDREADI2C g_i2c = nullptr;

// Larger buffers than this are recorded by size only.
constexpr int kMaxRecordedBytes = 1 << 16;

void Write(const platform::RecordLine& line) {
  if (platform::Recording* recording = platform::CurrentRecording()) recording->Write(line);
}

int NumberOfAdapters(ADL_CONTEXT_HANDLE context, int* count) {
  const int result = g_numberOfAdapters(context, count);
  Write(platform::RecordLine("adl.call")
            .Str("entry", "ADL2_Adapter_NumberOfAdapters_Get")
            .Int("count", count != nullptr ? *count : 0)
            .Int("result", result));
  return result;
}

int AdapterInfoGet(ADL_CONTEXT_HANDLE context, AdapterInfo* table, int bytes) {
  const int result = g_adapterInfo(context, table, bytes);
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Adapter_AdapterInfo_Get").Int("bytes", bytes).Int("record_size", static_cast<long long>(sizeof(AdapterInfo)));
  if (table != nullptr && bytes > 0 && bytes <= kMaxRecordedBytes)
    line.Hex("records", reinterpret_cast<const std::uint8_t*>(table), static_cast<std::size_t>(bytes));
  Write(line.Int("result", result));
  return result;
}

int Active(ADL_CONTEXT_HANDLE context, int adapter, int* active) {
  const int result = g_active(context, adapter, active);
  Write(platform::RecordLine("adl.call")
            .Str("entry", "ADL2_Adapter_Active_Get")
            .Int("adapter", adapter)
            .Int("active", active != nullptr ? *active : 0)
            .Int("result", result));
  return result;
}

int OverdriveCaps(ADL_CONTEXT_HANDLE context, int adapter, int* supported, int* enabled, int* version) {
  const int result = g_overdriveCaps(context, adapter, supported, enabled, version);
  Write(platform::RecordLine("adl.call")
            .Str("entry", "ADL2_Overdrive_Caps")
            .Int("adapter", adapter)
            .Int("supported", supported != nullptr ? *supported : 0)
            .Int("enabled", enabled != nullptr ? *enabled : 0)
            .Int("version", version != nullptr ? *version : 0)
            .Int("result", result));
  return result;
}

int I2C(ADL_CONTEXT_HANDLE context, int adapter, ADLI2C* transfer) {
  const bool sized = transfer != nullptr && transfer->pcData != nullptr && transfer->iDataSize > 0 &&
                     transfer->iDataSize <= kMaxRecordedBytes;
  platform::RecordLine line("adl.call");
  line.Str("entry", "ADL2_Display_WriteAndReadI2C").Int("adapter", adapter);
  if (transfer != nullptr) {
    line.Int("line", transfer->iLine)
        .Int("address", transfer->iAddress)
        .Int("offset", transfer->iOffset)
        .Int("action", transfer->iAction)
        .Int("speed", transfer->iSpeed)
        .Int("size", transfer->iDataSize);
    if (sized)
      line.Hex("sent", reinterpret_cast<const std::uint8_t*>(transfer->pcData),
               static_cast<std::size_t>(transfer->iDataSize));
  }
  const int result = g_i2c(context, adapter, transfer);
  if (sized)
    line.Hex("received", reinterpret_cast<const std::uint8_t*>(transfer->pcData),
             static_cast<std::size_t>(transfer->iDataSize));
  Write(line.Int("result", result));
  return result;
}

template <typename F>
void Wrap(F& slot, F& original, F wrapper) {
  if (slot == nullptr) return;
  original = slot;
  slot = wrapper;
}

}  // namespace

void RecordAdlLoad(const std::string& file, bool loaded) {
  Write(platform::RecordLine("adl.load").Str("file", file).Bool("result", loaded));
}

void WrapAdlEntryPointsForRecording(AdlEntryPoints& api) {
  if (platform::CurrentRecording() == nullptr) return;
  Wrap(api.ADL2_Adapter_NumberOfAdapters_Get, g_numberOfAdapters, &NumberOfAdapters);
  Wrap(api.ADL2_Adapter_AdapterInfo_Get, g_adapterInfo, &AdapterInfoGet);
  Wrap(api.ADL2_Adapter_Active_Get, g_active, &Active);
  Wrap(api.ADL2_Overdrive_Caps, g_overdriveCaps, &OverdriveCaps);
  Wrap(api.ADL2_Display_WriteAndReadI2C, g_i2c, &I2C);
}
