// Modal message dialogs. Replaceable so tests never wait for a click.
#pragma once

#include <string>

namespace platform {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal error message with an OK button. Linux: the text on standard
  // output in colour 12.
  virtual void ShowError(const std::string& text) = 0;
};

Dialogs& CurrentDialogs();

class ScopedDialogsOverride {
 public:
  explicit ScopedDialogsOverride(Dialogs& dialogs);
  ~ScopedDialogsOverride();
  ScopedDialogsOverride(const ScopedDialogsOverride&) = delete;
  ScopedDialogsOverride& operator=(const ScopedDialogsOverride&) = delete;

 private:
  Dialogs* previous_;
};

}  // namespace platform
