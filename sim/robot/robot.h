// An operator robot for TlvISP's LED tests: runs a command under tlv-usb-sim
// on a pseudo-terminal, reads the screen and the simulator's log, and acts as
// an operator would (types the digit on the colour the LEDs show, presses the
// button the screen names, answers PAUSE), following a script of behaviours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::robot {

// What the robot does in one turn.
struct Behaviour {
  enum class Kind { Pass, Wrong, Double, Idle };
  Kind kind = Kind::Pass;
  int count = 0;  // wrong keys or presses, double presses, or polls to let pass
};

// "pass", "wrong[:N]", "double[:N]", "idle:N" (N defaults to 1).
bool ParseBehaviour(const std::string& text, Behaviour& behaviour);

struct RobotArgs {
  std::string simPath;                 // tlv-usb-sim; empty: beside the robot's own folder
  std::vector<std::string> devices;    // --device values; none: one 0416:5020
  std::vector<Behaviour> behaviours;   // turn i uses entry i, the last repeats; none: pass
  bool show = false;
  std::string showPath;
  bool quiet = false;                  // do not copy the screen to standard output
  int timeoutSeconds = 300;
  int paceMs = 0;                      // thinking time before each answer, so a person can follow
  std::vector<std::string> command;
  bool help = false;
};

bool ParseRobotArgs(const std::vector<std::string>& args, RobotArgs& out, std::string& error);

// The screen as the program drew it: a grid of characters, each with its
// ANSI background colour (0 for the default), kept by following the cursor
// through the escape sequences of a terminal; and all plain text since the
// start for finding prompts. It reads the Linux build's output and wine's
// console, which re-renders the Windows build's screen with its own
// sequences: a clear comes as erased lines and a cursor jump home, and
// blanks in the default colour as cursor moves, which the text counts as
// blanks (a blank at the end of a line may never be drawn at all).
class ScreenReader {
 public:
  explicit ScreenReader(int rows = 50, int columns = 100);
  void Feed(const std::string& bytes);
  // The digit drawn on background SGR code bg (e.g. 101 bright red) that is
  // on the screen now; -1 when there is none.
  int DigitOnBackground(int bg) const;
  const std::string& Text() const { return text_; }
  // How many times the screen was cleared with ESC[2J.
  int Clears() const { return clears_; }

 private:
  struct Cell {
    char c = ' ';
    int bg = 0;
  };
  void Csi(const std::string& params, char final);
  void Put(char c);
  void LineFeed();
  void Erase(int row, int fromColumn, int toColumn);

  enum class State { Text, Escape, Csi, Osc, OscEscape } state_ = State::Text;
  std::string params_;
  int bg_ = 0;
  int rows_, columns_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0, column_ = 0;
  std::string text_;
  int clears_ = 0;
};

// The bright background SGR code of an LED colour (the grid's cell colours).
int BackgroundOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Traffic the program sent, from tlv-usb-sim's log.
struct LogState {
  bool haveColour = false;
  std::uint8_t red = 0, green = 0, blue = 0;  // last colour the LEDs were told to show
  int colourShows = 0;  // colour-test reports, one per colour turn
  int buttonReads = 0;
  int buttonClears = 0;
};
// Folds complete log lines into state.
void FoldLogLine(const std::string& line, LogState& state);

struct Summary {
  int turns = 0;
  int passed = 0;
  int failed = 0;
  int attempts = 0;
  std::string test;  // "colour", "button" or empty
};
std::string SummaryText(const Summary& summary);

// Runs the whole check; returns the command's exit code (125 when the robot
// itself could not run it, 124 after the time limit).
int RunRobot(const RobotArgs& args);

extern const char* const kRobotUsage;

}  // namespace sim::robot
