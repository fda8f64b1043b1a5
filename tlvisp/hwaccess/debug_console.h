// The hardware access library's diagnostic console (unit Debugconsole).
// Every caller in this program creates it switched off, so it stays silent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class DebugConsoleOutput;
}

class TDebugConsole {
 public:
  // When enabled, allocates a console for the process and takes its output.
  explicit TDebugConsole(bool enabled);
  // Frees the console when one was taken.
  virtual ~TDebugConsole();
  TDebugConsole(const TDebugConsole&) = delete;
  TDebugConsole& operator=(const TDebugConsole&) = delete;

  bool IsEnabled() const { return enabled_; }

  // Sets the text attribute when enabled; returns the previous attribute, or
  // 7 when not enabled or attribute is 0 (which sets nothing).
  std::uint16_t SetConsoleColour(std::uint16_t attribute);

  // When enabled writes: label " ... [" text (in attribute) "]\n", the
  // closing bracket back in attribute 7. Null texts count as empty.
  void WriteTagged(const char* label, const char* text, std::uint16_t attribute);
  void WriteTagged(const wchar_t* label, const wchar_t* text, std::uint16_t attribute);
  void WriteTagged(const std::wstring& label, const std::wstring& text, std::uint16_t attribute);
  // 8-bit text in the system code page, written through the wide form.
  void WriteTagged(const std::string& label, const std::string& text, std::uint16_t attribute);

 private:
  bool enabled_;
  std::unique_ptr<platform::DebugConsoleOutput> output_;  // null when not enabled
};

// The process's debug console, made on the first call with that flag; later
// flags are ignored.
TDebugConsole& GetDebugConsole(bool enabled);
