// Running the real programs from end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exitCode = -1;  // the program's exit code; -1 when it did not exit normally
  std::string out;    // everything written to standard output
};

// Runs argv[0] with the arguments in cwd, standard input from stdinText (empty:
// end of input at once), standard error discarded. Extra
// environment variables are added to this process's environment.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& stdinText = std::string(),
                     const std::map<std::string, std::string>& env = {});

// The command that starts program: the program itself, or scripts/wine-run
// followed by it for a Windows .exe.
std::vector<std::string> ProgramCommand(const std::string& program);

// argv for program followed by args.
std::vector<std::string> Command(const std::string& program, const std::vector<std::string>& args);

// True for a Windows program (runs under wine; CRLF line ends in its output).
bool IsWindowsProgram(const std::string& program);

// Turns CRLF into LF.
std::string NormalizeNewlines(std::string text);

// A fresh folder removed with everything in it at the end of the scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string file(const std::string& name) const;
  // Writes bytes to path()/name and returns the full path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Copies the program file into the folder (keeping its mode) and returns the copy's path.
  std::string copyProgram(const std::string& program) const;

 private:
  std::string path_;
};

// Whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace e2e
