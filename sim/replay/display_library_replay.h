// The display-library half of a replay: for a recording that loaded the
// display library, the stand-in display library goes beside the program in
// its replay mode, answering from the recording; afterwards it tells what
// it saw.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "replay/recording_reader.h"

namespace sim::replay {

class DisplayLibraryReplay {
 public:
  DisplayLibraryReplay() = default;
  DisplayLibraryReplay(const DisplayLibraryReplay&) = delete;
  DisplayLibraryReplay& operator=(const DisplayLibraryReplay&) = delete;
  // Takes the stand-in away again and removes its verdict file.
  ~DisplayLibraryReplay();

  // Places the stand-in (standIn, or the one built for the program's kind
  // when empty) beside the program of command and adds its variables to
  // environment; nothing when the recording never loaded the library. False
  // with error when it cannot (the program not found, a library file of
  // another origin already there).
  bool Prepare(const Recording& recording, const std::string& recordingPath, const std::vector<std::string>& command,
               const std::string& standIn, std::map<std::string, std::string>& environment, std::string& error);

  // After the run: the first call that differed from the recording, or the
  // first recorded call the run never made; empty when every call matched.
  std::string Divergence() const;

 private:
  std::vector<const Event*> calls_;
  std::string placed_;  // the stand-in copied beside the program, removed at the end
  std::string folder_;  // the verdict file's folder
  std::string verdict_;
};

}  // namespace sim::replay
