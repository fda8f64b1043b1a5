// Output of the diagnostic console: a console allocated for the process on
// Windows, standard output on Linux (with ANSI colours on a terminal).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class DebugConsoleOutput {
 public:
  // Windows: allocates a console for the process (an existing one is used
  // as it is) and takes its standard output handle. Null when no output
  // handle can be had.
  static std::unique_ptr<DebugConsoleOutput> Open();

  // Windows: frees the console and closes the handle.
  virtual ~DebugConsoleOutput() = default;

  virtual void Write(const std::string& text) = 0;
  virtual void Write(const std::wstring& text) = 0;
  // Sets the character attribute (Windows values) of what follows and
  // returns the one before (7 when it cannot be read).
  virtual std::uint16_t SetAttribute(std::uint16_t attribute) = 0;

 protected:
  DebugConsoleOutput() = default;
  DebugConsoleOutput(const DebugConsoleOutput&) = delete;
  DebugConsoleOutput& operator=(const DebugConsoleOutput&) = delete;
};

}  // namespace platform
