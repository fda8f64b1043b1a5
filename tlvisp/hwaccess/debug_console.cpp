#include "hwaccess/debug_console.h"

#include "platform/debug_console.h"
#include "platform/text.h"

TDebugConsole::TDebugConsole(bool enabled) : enabled_(enabled) {
  if (enabled_) output_ = platform::DebugConsoleOutput::Open();
}

TDebugConsole::~TDebugConsole() = default;

std::uint16_t TDebugConsole::SetConsoleColour(std::uint16_t attribute) {
  if (!enabled_ || !output_ || attribute == 0) return 7;
  return output_->SetAttribute(attribute);
}

void TDebugConsole::WriteTagged(const char* label, const char* text, std::uint16_t attribute) {
  if (!enabled_ || !output_) return;
  output_->Write(std::string(label ? label : "") + " ... [");
  SetConsoleColour(attribute);
  output_->Write(std::string(text ? text : ""));
  SetConsoleColour(7);
  output_->Write(std::string("]\n"));
}

void TDebugConsole::WriteTagged(const wchar_t* label, const wchar_t* text, std::uint16_t attribute) {
  if (!enabled_ || !output_) return;
  output_->Write(std::wstring(label ? label : L"") + L" ... [");
  SetConsoleColour(attribute);
  output_->Write(std::wstring(text ? text : L""));
  SetConsoleColour(7);
  output_->Write(std::wstring(L"]\n"));
}

void TDebugConsole::WriteTagged(const std::wstring& label, const std::wstring& text, std::uint16_t attribute) {
  WriteTagged(label.c_str(), text.c_str(), attribute);
}

void TDebugConsole::WriteTagged(const std::string& label, const std::string& text, std::uint16_t attribute) {
  if (!enabled_ || !output_) return;
  WriteTagged(platform::MultiByteToWide(label), platform::MultiByteToWide(text), attribute);
}

TDebugConsole& GetDebugConsole(bool enabled) {
  static TDebugConsole console(enabled);
  return console;
}
