// A terminal picture of what the simulated controllers' LEDs show: one line
// per controller with its eight zones as coloured blocks and what set them
// (lighting mode, LED test, music loudness).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "controller/controller_model.h"

namespace sim::usb {

// One line (without line end) for view: "LEDs 0  " and eight blocks, then a
// description. colour false leaves out the escape sequences.
std::string RenderLedView(const LedView& view, int index, bool colour);

// Draws a line for a controller whenever what it shows changed, until
// stopped. Music loudness, which changes a hundred times a second, is drawn
// at most every musicIntervalMs; the last picture is always drawn.
class LedViewer {
 public:
  // models must outlive the viewer; out stays the caller's.
  LedViewer(std::vector<ControllerModel*> models, std::FILE* out, bool colour, int musicIntervalMs = 100);
  ~LedViewer();
  LedViewer(const LedViewer&) = delete;
  LedViewer& operator=(const LedViewer&) = delete;

 private:
  void Run();
  void DrawChanged(bool final);

  std::vector<ControllerModel*> models_;
  std::vector<std::uint64_t> drawn_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> drawnAt_;
  std::FILE* out_;
  bool colour_;
  int musicIntervalMs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sim::usb
