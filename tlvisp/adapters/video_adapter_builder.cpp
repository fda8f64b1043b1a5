#include "adapters/video_adapter_builder.h"

#include "adapters/adl.h"
#include "adapters/config.h"
#include "hwaccess/debug_console.h"

TVideoAdapterBuilder* TVideoAdapterBuilder::Instance() {
  static TVideoAdapterBuilder* const builder = []() -> TVideoAdapterBuilder* {
    TADL& adl = TADL::Instance();
    // Without a working display library there is nothing to discover (and
    // nothing to record), and the connect step says so.
    if (!adl.IsReady()) return nullptr;
    // Kept until the process ends, as the binding its adapters use.
    return new TVideoAdapterBuilder(&adl, &TConfig::Instance(), SystemPciConfigReader());
  }();
  return builder;
}

TVideoAdapterBuilder::TVideoAdapterBuilder(const TADL* adl, TConfig* config, PciConfigReader pci) {
  Build(adl, config, pci);
}

TVideoAdapterBuilder::TVideoAdapterBuilder(std::vector<std::unique_ptr<IVideoAdapter>> adapters)
    : owned_(std::move(adapters)) {
  for (auto& adapter : owned_) {
    all_.push_back(adapter.get());
    cards_.push_back(adapter.get());
  }
  if (!cards_.empty()) {
    selected_ = 0;
    ready_ = true;
  }
}

TVideoAdapterBuilder::~TVideoAdapterBuilder() = default;

void TVideoAdapterBuilder::Build(const TADL* adl, TConfig* config, const PciConfigReader& pci) {
  if (adl == nullptr || !adl->IsReady() || adl->Api().ADL2_Overdrive_Caps == nullptr) return;
  const AdlEntryPoints& api = adl->Api();

  TAdapterRegInfos registrations;
  std::int64_t previousKey = -1;
  for (int i = 0; i < adl->AdapterCount(); ++i) {
    int active = 0;
    if (api.ADL2_Adapter_Active_Get != nullptr) api.ADL2_Adapter_Active_Get(adl->Context(), i, &active);
    int supported = 0, enabled = 0, version = 0;
    if (api.ADL2_Overdrive_Caps(adl->Context(), i, &supported, &enabled, &version) != ADL_OK) continue;

    std::unique_ptr<IVideoAdapter> adapter;
    if (version == 7)
      adapter = std::make_unique<TOD7VideoAdapter>(adl, i, pci);
    else if (version == 8)
      adapter = std::make_unique<TOD8VideoAdapter>(adl, i, pci);
    else
      continue;
    // The PCI location as the adapter read it (all ones without a table entry).
    const std::int64_t key = 0xFF000000LL | (adapter->BusNumber() << 16) | (adapter->DeviceNumber() << 8) |
                             adapter->FunctionNumber();
    IVideoAdapter* object = adapter.get();
    owned_.push_back(std::move(adapter));
    all_.push_back(object);
    if (key == previousKey) continue;  // another logical adapter of the card just listed
    cards_.push_back(object);
    previousKey = key;
    registrations.push_back(TAdapterRegInfo{object->BusNumber(), object->UDID(), object->AdapterName()});
  }
  if (!cards_.empty()) {
    selected_ = 0;
    ready_ = true;
  }
  if (registrations.empty() || config == nullptr) return;

  config->RegisterAdapters(&registrations);
  for (std::size_t j = 0; j < registrations.size(); ++j) {
    const TAdapterRegInfo& info = *registrations[j];
    TCfgAdapterSetting* setting = config->FindAdapter(MakeAdapterKey(info.Bus, info.UDID));
    if (setting == nullptr) continue;
    if (setting->UserGpuClock == -1) {
      IVideoAdapter* card = cards_[j];
      GetDebugConsole(false).WriteTagged("Adapter[" + std::to_string(j) + "]", card->AdapterKey(), 12);
      // A default the library never gave stays "never filled".
      auto def = [card](int id) {
        const ADL_ODRange* range = card->GetSetting(id);
        return range ? TruncateToInt(range->Default, -1) : -1;
      };
      setting->UserGpuClock = def(SETTING_GPU_CLOCK);
      setting->UserGpuVoltage = def(SETTING_GPU_VOLTAGE);
      setting->UserMemClock = def(SETTING_MEMORY_CLOCK);
      setting->UserMemVoltage = def(SETTING_MEMORY_VOLTAGE);
      setting->FanMode = 0;
      for (int k = 0; k < TCfgAdapterSetting::kModes; ++k) {
        setting->PowerLimit[k] = def(SETTING_POWER_LIMIT);
        setting->TempLimit[k] = def(SETTING_TEMPERATURE_LIMIT);
      }
    }
    config->WriteAdapter(setting);
  }
}

bool TVideoAdapterBuilder::Select(int position) {
  if (position < 0 || position >= static_cast<int>(cards_.size())) return false;
  selected_ = position;
  return true;
}

IVideoAdapter* TVideoAdapterBuilder::CurrentAdapter() const {
  return selected_ < 0 ? nullptr : cards_[static_cast<std::size_t>(selected_)];
}
