#include "usb/led_view.h"

#include <chrono>

namespace sim::usb {
namespace {

constexpr int kMusicMode = 6;

struct Rgb {
  int r, g, b;
};

std::string Block(Rgb c, bool lit, bool colour) {
  if (!colour) return lit ? "## " : ".. ";
  if (!lit) return "\033[0;90m.. \033[0m";
  char buf[48];
  std::snprintf(buf, sizeof buf, "\033[38;2;%d;%d;%dm██\033[0m ", c.r, c.g, c.b);
  return buf;
}

std::string ButtonText(std::uint8_t bits) {
  static const char* const names[] = {"+", "-", "1", "2", "3"};
  std::string text;
  for (int i = 0; i < 5; ++i) {
    if (bits & (1u << i)) text += std::string(text.empty() ? "" : " ") + names[i];
  }
  return text.empty() ? "none" : text;
}

}  // namespace

std::string RenderLedView(const LedView& view, int index, bool colour) {
  std::string line = "LEDs " + std::to_string(index) + "  ";
  std::string what;
  char buf[96];
  if (view.ledTestMode == 1) {
    const Rgb c{static_cast<int>((view.testColour >> 16) & 0xFF), static_cast<int>((view.testColour >> 8) & 0xFF),
                static_cast<int>(view.testColour & 0xFF)};
    for (std::size_t z = 0; z < kZoneCount; ++z) line += Block(c, true, colour);
    std::snprintf(buf, sizeof buf, "LED test: colour %d,%d,%d", c.r, c.g, c.b);
    what = buf;
  } else if (view.ledTestMode == 2) {
    for (std::size_t z = 0; z < kZoneCount; ++z) line += Block({0, 0, 0}, false, colour);
    what = "LED test: buttons, pressed " + ButtonText(view.buttons);
  } else {
    const ZoneLight& first = view.zones[0];
    if (first.mode == kMusicMode) {
      // A level meter: as many zones as the loudness reaches.
      const int lit = (first.loudness * static_cast<int>(kZoneCount) + 99) / 100;
      for (int z = 0; z < static_cast<int>(kZoneCount); ++z) {
        line += Block({z < 5 ? 0 : 255, z < 6 ? 255 : 128, 0}, z < lit, colour);
      }
      std::snprintf(buf, sizeof buf, "music, loudness %d", first.loudness);
      what = buf;
    } else {
      bool same = true;
      bool any = false;
      for (const ZoneLight& zone : view.zones) {
        const bool lit = zone.mode != 0 || zone.red != 0 || zone.green != 0 || zone.blue != 0;
        line += Block({zone.red, zone.green, zone.blue}, lit, colour);
        same = same && zone.mode == first.mode && zone.param == first.param;
        any = any || lit;
      }
      if (!any) {
        what = "off";
      } else if (same) {
        std::snprintf(buf, sizeof buf, "mode %d, parameter %d", first.mode, first.param);
        what = buf;
      } else {
        what = "modes";
        for (const ZoneLight& zone : view.zones) what += " " + std::to_string(zone.mode);
      }
    }
  }
  return line + " " + what;
}

LedViewer::LedViewer(std::vector<ControllerModel*> models, std::FILE* out, bool colour, int musicIntervalMs)
    : models_(std::move(models)),
      drawn_(models_.size(), 0),
      lines_(models_.size()),
      drawnAt_(models_.size()),
      out_(out),
      colour_(colour),
      musicIntervalMs_(musicIntervalMs) {
  thread_ = std::thread([this] { Run(); });
}

LedViewer::~LedViewer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  DrawChanged(true);
}

void LedViewer::Run() {
  while (!stop_) {
    DrawChanged(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void LedViewer::DrawChanged(bool final) {
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < models_.size(); ++i) {
    const LedView view = models_[i]->View();
    if (view.version == drawn_[i]) continue;
    const bool music = view.ledTestMode == 0 && view.zones[0].mode == kMusicMode;
    if (music && !final && now - drawnAt_[i] < std::chrono::milliseconds(musicIntervalMs_)) continue;
    drawn_[i] = view.version;
    std::string line = RenderLedView(view, static_cast<int>(i), colour_);
    if (line == lines_[i]) continue;
    lines_[i] = line;
    drawnAt_[i] = now;
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
}

}  // namespace sim::usb
