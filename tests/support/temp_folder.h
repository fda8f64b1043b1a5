// The one temporary-folder helper of the tests: a fresh folder with a name
// no other run uses, removed with everything in it at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with name by the system's separator.
  std::string file(const std::string& name) const;
  // Writes bytes to file(name) (failing the test when it cannot) and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Copies a program into the folder (keeping its mode) and returns the copy's path.
  std::string copyProgram(const std::string& program) const;

 private:
  std::string path_;
};

// A test with its own temporary folder.
class TempFolderTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return folder_.file(name); }
  TempFolder folder_;
};

// Whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Replaces a file's content; false when it cannot.
bool WriteFile(const std::string& path, const std::string& bytes);
// True when something (even a dangling link) has that name.
bool Exists(const std::string& path);

}  // namespace testing_support
