// Adapter discovery: one adapter object per overdrive-capable logical adapter
// of the display library, one entry per physical card, the current card, and
// the cards recorded in the settings file.
#pragma once

#include <memory>
#include <vector>

#include "adapters/video_adapter.h"

class TADL;
class TConfig;

using VideoAdapters = std::vector<IVideoAdapter*>;

class TVideoAdapterBuilder {
 public:
  // The process's builder, made on the first call from the process's display
  // library binding, settings file and PCI access. None when the display
  // library could not be brought up.
  static TVideoAdapterBuilder* Instance();

  // Runs discovery on adl (may be null) and registers the cards in config
  // (may be null); pci reads each card's PCI registers.
  TVideoAdapterBuilder(const TADL* adl, TConfig* config, PciConfigReader pci);
  // A builder over adapters made elsewhere, each its own card (no discovery).
  explicit TVideoAdapterBuilder(std::vector<std::unique_ptr<IVideoAdapter>> adapters = {});
  virtual ~TVideoAdapterBuilder();
  TVideoAdapterBuilder(const TVideoAdapterBuilder&) = delete;
  TVideoAdapterBuilder& operator=(const TVideoAdapterBuilder&) = delete;

  bool Ready() const { return ready_; }
  // The first adapter object of each card, in display-library order (not owning).
  const VideoAdapters& Adapters() const { return cards_; }
  // Every adapter object built.
  const VideoAdapters& AllAdapters() const { return all_; }
  // Makes the card at position current; false (nothing changes) when out of range.
  bool Select(int position);
  int SelectedIndex() const { return selected_; }
  // The current card, or none.
  IVideoAdapter* CurrentAdapter() const;

 private:
  void Build(const TADL* adl, TConfig* config, const PciConfigReader& pci);

  bool ready_ = false;
  std::vector<std::unique_ptr<IVideoAdapter>> owned_;
  VideoAdapters all_;
  VideoAdapters cards_;
  int selected_ = -1;
};

// PCI configuration reads through the hardware access library's request channel.
PciConfigReader SystemPciConfigReader();
