#include "robot.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace sim::robot {

const char* const kRobotUsage =
    "usage: tlv-robot [--sim PATH] [--device DEVICE]... [--behave B]... [--show[=FILE]] [--quiet]\n"
    "                 [--timeout SECONDS] [--pace MS] -- program [args...]\n"
    "Runs program under tlv-usb-sim on a pseudo-terminal and answers its LED tests like an operator:\n"
    "types the digit on the colour the LEDs show, presses the named button, answers PAUSE.\n"
    "Turn i follows behaviour i (the last repeats):\n"
    "  pass        the right answer at once (default)\n"
    "  wrong[:N]   N wrong keys or wrong buttons first\n"
    "  double[:N]  N presses of two buttons at once first\n"
    "  idle:N      lets N button polls pass before pressing\n"
    "--pace waits MS before each answer, so a person watching can follow.\n"
    "Devices default to one 0416:5020. Prints a station-check summary and exits with the program's code.\n";

namespace {

// Prompts without their closing blank: wine's console leaves a blank at the
// end of what was printed undrawn until something follows it.
constexpr char kColourPrompt[] = "Please enter COLOR CODE:";
constexpr char kButtonPrompt[] = "Please press button [ ";
constexpr char kPausePrompt[] = "Press any key to continue . . .";
const char* const kButtonNames[] = {"+", "-", "1", "2", "3"};
constexpr int kButtons = 5;

bool ParseInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return true;
}

// A termination request (SIGTERM, SIGINT, SIGHUP) the robot got: it ends the
// program it runs, cleans up, then ends by the same signal.
volatile sig_atomic_t g_StopSignal = 0;

void NoteStopSignal(int signal) { g_StopSignal = signal; }

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int HexByte(const std::string& hex, std::size_t at) {
  if (at + 2 > hex.size()) return -1;
  return static_cast<int>(std::strtol(hex.substr(at, 2).c_str(), nullptr, 16));
}

}  // namespace

bool ParseBehaviour(const std::string& text, Behaviour& behaviour) {
  const std::size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  int count = 1;
  if (colon != std::string::npos && (!ParseInt(text.substr(colon + 1), count) || count < 0)) return false;
  if (name == "pass" && colon == std::string::npos) {
    behaviour = {Behaviour::Kind::Pass, 0};
  } else if (name == "wrong") {
    behaviour = {Behaviour::Kind::Wrong, count};
  } else if (name == "double") {
    behaviour = {Behaviour::Kind::Double, count};
  } else if (name == "idle" && colon != std::string::npos) {
    behaviour = {Behaviour::Kind::Idle, count};
  } else {
    return false;
  }
  return true;
}

bool ParseRobotArgs(const std::vector<std::string>& args, RobotArgs& out, std::string& error) {
  out = RobotArgs{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (out.command.empty()) {
        error = "no program after '--'";
        return false;
      }
      return true;
    }
    if (a == "--help" || a == "-h") {
      out.help = true;
      return true;
    }
    if (a == "--show") {
      out.show = true;
      continue;
    }
    if (a == "--quiet") {
      out.quiet = true;
      continue;
    }
    std::string name = a, value;
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else if (a == "--sim" || a == "--device" || a == "--behave" || a == "--timeout" ||
               a == "--pace") {
      if (i + 1 >= args.size()) {
        error = "missing value after '" + a + "'";
        return false;
      }
      value = args[++i];
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
    if (value.empty()) {
      error = "empty value for '" + name + "'";
      return false;
    }
    if (name == "--sim") {
      out.simPath = value;
    } else if (name == "--device") {
      out.devices.push_back(value);
    } else if (name == "--show") {
      out.show = true;
      out.showPath = value;
    } else if (name == "--behave") {
      Behaviour b;
      if (!ParseBehaviour(value, b)) {
        error = "bad behaviour '" + value + "'";
        return false;
      }
      out.behaviours.push_back(b);
    } else if (name == "--timeout") {
      if (!ParseInt(value, out.timeoutSeconds) || out.timeoutSeconds <= 0) {
        error = "bad time limit '" + value + "'";
        return false;
      }
    } else if (name == "--pace") {
      if (!ParseInt(value, out.paceMs)) {
        error = "bad pace '" + value + "'";
        return false;
      }
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  error = "missing '--' and program";
  return false;
}

ScreenReader::ScreenReader(int rows, int columns)
    : rows_(std::max(rows, 1)), columns_(std::max(columns, 1)),
      cells_(static_cast<std::size_t>(rows_), std::vector<Cell>(static_cast<std::size_t>(columns_))) {}

void ScreenReader::Feed(const std::string& bytes) {
  for (char c : bytes) {
    switch (state_) {
      case State::Text:
        if (c == '\033') {
          state_ = State::Escape;
        } else if (c == '\r') {
          column_ = 0;
        } else if (c == '\n') {
          text_ += c;
          LineFeed();
        } else if (c == '\b') {
          if (column_ > 0) --column_;
        } else if (c == '\t') {
          const int next = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
          text_.append(static_cast<std::size_t>(next - column_), ' ');
          column_ = next;
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
          text_ += c;
          Put(c);
        }
        break;
      case State::Escape:
        if (c == '[') {
          params_.clear();
          state_ = State::Csi;
        } else if (c == ']') {
          state_ = State::Osc;  // a window title and the like: not on the screen
        } else {
          state_ = State::Text;  // a two-character sequence
        }
        break;
      case State::Csi:
        if (c >= 0x40 && c <= 0x7E) {
          Csi(params_, c);
          state_ = State::Text;
        } else {
          params_ += c;
        }
        break;
      case State::Osc:
        if (c == '\a') state_ = State::Text;
        else if (c == '\033') state_ = State::OscEscape;
        break;
      case State::OscEscape:
        state_ = c == '\\' ? State::Text : State::Osc;
        break;
    }
  }
}

void ScreenReader::Put(char c) {
  if (column_ >= columns_) {
    column_ = 0;
    LineFeed();
  }
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = {c, bg_};
  ++column_;
}

void ScreenReader::LineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(columns_));
}

void ScreenReader::Erase(int row, int fromColumn, int toColumn) {
  if (row < 0 || row >= rows_) return;
  for (int col = std::max(fromColumn, 0); col < std::min(toColumn, columns_); ++col) {
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = Cell{};
  }
}

void ScreenReader::Csi(const std::string& params, char final) {
  if (!params.empty() && params[0] == '?') return;  // modes: the cursor shown or hidden
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = params.find(';', start);
    const std::string p = params.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    numbers.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  const int first = numbers[0];
  const int count = std::max(first, 1);
  switch (final) {
    case 'm':
      for (int code : numbers) {
        if (code == 0 || code == 49) bg_ = 0;
        else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) bg_ = code;
      }
      break;
    case 'J':
      if (first == 2 || first == 3) {
        for (int r = 0; r < rows_; ++r) Erase(r, 0, columns_);
        if (first == 2) ++clears_;
      } else if (first == 0) {
        Erase(row_, column_, columns_);
        for (int r = row_ + 1; r < rows_; ++r) Erase(r, 0, columns_);
      }
      break;
    case 'K':
      if (first == 0) Erase(row_, column_, columns_);
      else if (first == 1) Erase(row_, 0, column_ + 1);
      else if (first == 2) Erase(row_, 0, columns_);
      break;
    case 'H':
    case 'f':
      row_ = std::clamp(count - 1, 0, rows_ - 1);
      column_ = std::clamp((numbers.size() > 1 ? std::max(numbers[1], 1) : 1) - 1, 0, columns_ - 1);
      break;
    case 'C': {
      // wine draws blanks in the default colour as cursor moves.
      const int to = std::min(column_ + count, columns_ - 1);
      text_.append(static_cast<std::size_t>(std::max(to - column_, 0)), ' ');
      column_ = to;
      break;
    }
    case 'D':
      column_ = std::max(column_ - count, 0);
      break;
    case 'A':
      row_ = std::max(row_ - count, 0);
      break;
    case 'B':
      row_ = std::min(row_ + count, rows_ - 1);
      break;
    case 'G':
      column_ = std::clamp(count - 1, 0, columns_ - 1);
      break;
    default:
      break;
  }
}

int ScreenReader::DigitOnBackground(int bg) const {
  for (const auto& line : cells_) {
    for (const Cell& cell : line) {
      if (cell.bg == bg && cell.c >= '0' && cell.c <= '9') return cell.c - '0';
    }
  }
  return -1;
}

int BackgroundOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return 100 + (red ? 1 : 0) + (green ? 2 : 0) + (blue ? 4 : 0);
}

void FoldLogLine(const std::string& line, LogState& state) {
  const std::size_t at = line.find(" rx ");
  if (at == std::string::npos) return;
  const std::string hex = line.substr(at + 4);
  const int command = HexByte(hex, 2);
  if (command == 0x40 && HexByte(hex, 8) == 0x01) {
    state.haveColour = true;
    ++state.colourShows;
    state.red = static_cast<std::uint8_t>(HexByte(hex, 10));
    state.green = static_cast<std::uint8_t>(HexByte(hex, 12));
    state.blue = static_cast<std::uint8_t>(HexByte(hex, 14));
  } else if (command == 0x34) {
    ++state.buttonReads;
  } else if (command == 0x35) {
    ++state.buttonClears;
  }
}

std::string SummaryText(const Summary& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "Station check%s%s%s: %d turns, %d passed, %d failed, %d attempts used\n",
                s.test.empty() ? "" : " (", s.test.c_str(), s.test.empty() ? "" : " test)", s.turns, s.passed,
                s.failed, s.attempts);
  return buf;
}

namespace {

// One run: the child on the pty, the log it writes, the robot's state.
class Session {
 public:
  Session(const RobotArgs& args, int master, pid_t child, std::string logPath, std::string controlPath)
      : args_(args), master_(master), child_(child), logPath_(std::move(logPath)),
        controlPath_(std::move(controlPath)) {}

  int Run();

 private:
  Behaviour BehaviourOfTurn() const {
    if (args_.behaviours.empty()) return {};
    const std::size_t i = static_cast<std::size_t>(summary_.turns - 1);
    return args_.behaviours[i < args_.behaviours.size() ? i : args_.behaviours.size() - 1];
  }
  void ReadLog();
  void Type(char c) {
    Think();
    [[maybe_unused]] ssize_t n = ::write(master_, &c, 1);
  }
  void Think() const {
    if (args_.paceMs > 0) ::usleep(static_cast<useconds_t>(args_.paceMs) * 1000);
  }
  void Press(unsigned bits);
  void HandleScreen();
  void StepButtons();
  void SettlePress();

  const RobotArgs& args_;
  int master_;
  pid_t child_;
  std::string logPath_;
  std::string controlPath_;
  ScreenReader screen_;
  std::size_t scanned_ = 0;
  LogState log_;
  long logOffset_ = 0;
  std::string logPartial_;
  Summary summary_;
  // Clears and colour-test reports seen when the last colour turn began:
  // every turn clears the screen and shows its colour (wine's console shows
  // no clear sequence, so the report alone marks its turns).
  int colourTurnClears_ = -1;
  int colourTurnShows_ = -1;
  int wrongKeysLeft_ = 0;
  // Button turn in progress.
  bool buttonTurn_ = false;
  int buttonIndex_ = 0;
  Behaviour turnBehaviour_;
  int left_ = 0;                  // wrong or double presses still to make
  int readsBefore_ = 0;           // button reads seen when the robot may act
  int clearsBefore_ = -1;         // waiting for a clear beyond this count
  bool pressPending_ = false;
  int readsAtPress_ = 0;
};

void Session::ReadLog() {
  std::FILE* f = std::fopen(logPath_.c_str(), "r");
  if (!f) return;
  if (std::fseek(f, logOffset_, SEEK_SET) == 0) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      logPartial_.append(buf, n);
      logOffset_ += static_cast<long>(n);
    }
  }
  std::fclose(f);
  for (std::size_t eol; (eol = logPartial_.find('\n')) != std::string::npos;) {
    FoldLogLine(logPartial_.substr(0, eol), log_);
    logPartial_.erase(0, eol + 1);
  }
}

void Session::Press(unsigned bits) {
  Think();
  const int fd = ::open(controlPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tlv-robot: cannot reach the simulator's control FIFO: %s\n", std::strerror(errno));
    return;
  }
  char line[32];
  const int len = std::snprintf(line, sizeof line, "press 0 0x%02X\n", bits);
  [[maybe_unused]] ssize_t n = ::write(fd, line, static_cast<std::size_t>(len));
  ::close(fd);
  // A press counts once the program polls after it; one made after the turn
  // already failed is never read.
  pressPending_ = true;
  readsAtPress_ = log_.buttonReads;
}

void Session::SettlePress() {
  if (pressPending_ && log_.buttonReads > readsAtPress_) {
    pressPending_ = false;
    ++summary_.attempts;
  }
}

void Session::HandleScreen() {
  const std::string& text = screen_.Text();
  for (;;) {
    const std::size_t colour = text.find(kColourPrompt, scanned_);
    const std::size_t button = text.find(kButtonPrompt, scanned_);
    const std::size_t pause = text.find(kPausePrompt, scanned_);
    const std::size_t first = std::min({colour, button, pause});
    if (first == std::string::npos) return;

    if (first == colour) {
      scanned_ = colour + sizeof kColourPrompt - 1;
      // A new turn starts on a cleared screen with a new colour; retries
      // share the turn.
      ReadLog();
      if (colourTurnClears_ != screen_.Clears() || colourTurnShows_ != log_.colourShows) {
        colourTurnClears_ = screen_.Clears();
        colourTurnShows_ = log_.colourShows;
        summary_.test = "colour";
        ++summary_.turns;
        const Behaviour b = BehaviourOfTurn();
        wrongKeysLeft_ = b.kind == Behaviour::Kind::Wrong ? b.count : 0;
      }
      int digit = -1;
      if (log_.haveColour) digit = screen_.DigitOnBackground(BackgroundOf(log_.red, log_.green, log_.blue));
      if (digit < 0) {
        std::fprintf(stderr, "tlv-robot: no cell on the screen has the colour the LEDs show\n");
        Type('?');
      } else if (wrongKeysLeft_ > 0) {
        --wrongKeysLeft_;
        Type(static_cast<char>('0' + (digit + 1) % 10));
      } else {
        Type(static_cast<char>('0' + digit));
      }
      ++summary_.attempts;
    } else if (first == button) {
      const std::size_t close = text.find(" ]", button);
      if (close == std::string::npos) return;  // the name has not arrived yet
      scanned_ = close + 2;
      const std::string name = text.substr(button + sizeof kButtonPrompt - 1, close - button - (sizeof kButtonPrompt - 1));
      buttonIndex_ = -1;
      for (int i = 0; i < kButtons; ++i) {
        if (name == kButtonNames[i]) buttonIndex_ = i;
      }
      summary_.test = "button";
      ++summary_.turns;
      turnBehaviour_ = BehaviourOfTurn();
      left_ = turnBehaviour_.kind == Behaviour::Kind::Wrong || turnBehaviour_.kind == Behaviour::Kind::Double
                  ? turnBehaviour_.count
                  : 0;
      ReadLog();
      SettlePress();
      readsBefore_ = log_.buttonReads + (turnBehaviour_.kind == Behaviour::Kind::Idle ? turnBehaviour_.count : 0);
      clearsBefore_ = -1;
      buttonTurn_ = buttonIndex_ >= 0;
      if (!buttonTurn_) std::fprintf(stderr, "tlv-robot: unknown button '%s'\n", name.c_str());
    } else {
      scanned_ = pause + sizeof kPausePrompt - 1;
      Type(' ');
    }
  }
}

void Session::StepButtons() {
  ReadLog();
  SettlePress();
  if (!buttonTurn_) return;
  if (log_.buttonReads < readsBefore_) return;           // letting polls pass
  if (clearsBefore_ >= 0 && log_.buttonClears <= clearsBefore_) return;  // the last press is not cleared yet
  const unsigned right = 1u << buttonIndex_;
  const unsigned other = 1u << ((buttonIndex_ + 1) % kButtons);
  if (left_ > 0) {
    --left_;
    clearsBefore_ = log_.buttonClears;
    Press(turnBehaviour_.kind == Behaviour::Kind::Double ? (right | other) : other);
    return;
  }
  Press(right);
  buttonTurn_ = false;
}

int Session::Run() {
  using SteadyClock = std::chrono::steady_clock;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(args_.timeoutSeconds);
  bool timedOut = false;
  bool stopping = false;
  auto killAt = SteadyClock::time_point::max();
  for (;;) {
    if (g_StopSignal != 0 && !stopping) {
      // The simulator hands the request on to the program and waits for it.
      ::kill(child_, SIGTERM);
      stopping = true;
      killAt = SteadyClock::now() + std::chrono::seconds(10);
    }
    if (SteadyClock::now() > killAt) {
      ::kill(child_, SIGKILL);
      killAt = SteadyClock::time_point::max();
    }
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 20);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO: every writer on the terminal has gone
      }
      const std::string chunk(buf, static_cast<std::size_t>(n));
      if (!args_.quiet) {
        // The program clears its screen at every turn; on the robot's own
        // terminal that would wipe what came before, so a clear becomes a
        // blank line.
        std::string shown = chunk;
        for (const char* clear : {"\033[3J", "\033[2J", "\033[H"}) {
          for (std::size_t at; (at = shown.find(clear)) != std::string::npos;) {
            shown.replace(at, std::strlen(clear), std::strcmp(clear, "\033[2J") == 0 ? "\r\n" : "");
          }
        }
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fflush(stdout);
      }
      screen_.Feed(chunk);
      if (!stopping) HandleScreen();
    }
    if (stopping) continue;
    StepButtons();
    if (!timedOut && SteadyClock::now() > deadline) {
      std::fprintf(stderr, "tlv-robot: time limit of %d s reached, ending the program\n", args_.timeoutSeconds);
      ::kill(child_, SIGTERM);
      timedOut = true;
    }
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child_, &status, 0);
  } while (r < 0 && errno == EINTR);
  ReadLog();
  SettlePress();
  int code = 125;
  if (r == child_ && WIFEXITED(status)) code = WEXITSTATUS(status);
  else if (r == child_ && WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
  if (timedOut) code = 124;

  if (summary_.turns > 0) {
    summary_.failed = code == 0 ? 0 : 1;
    summary_.passed = summary_.turns - summary_.failed;
  }
  std::printf("\n%s", SummaryText(summary_).c_str());
  std::fflush(stdout);
  return code;
}

std::string DefaultSimPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "tlv-usb-sim";
  return (self.parent_path().parent_path() / "usb" / "tlv-usb-sim").string();
}

}  // namespace

int RunRobot(const RobotArgs& args) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tlv-robot.XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::fprintf(stderr, "tlv-robot: cannot make a work folder: %s\n", std::strerror(errno));
    return 125;
  }
  const std::string work = pattern;
  // From here on a termination request still removes the work folder.
  struct sigaction note {};
  note.sa_handler = NoteStopSignal;
  sigemptyset(&note.sa_mask);
  for (int signal : kStopSignals) ::sigaction(signal, &note, nullptr);
  const std::string logPath = work + "/usb.log";
  const std::string controlPath = work + "/control";
  if (::mkfifo(controlPath.c_str(), 0600) != 0) {
    std::fprintf(stderr, "tlv-robot: cannot make the control FIFO: %s\n", std::strerror(errno));
    std::filesystem::remove_all(work);
    return 125;
  }

  std::vector<std::string> argv{args.simPath.empty() ? DefaultSimPath() : args.simPath};
  const std::vector<std::string> devices = args.devices.empty() ? std::vector<std::string>{"0416:5020"} : args.devices;
  for (const std::string& d : devices) argv.insert(argv.end(), {"--device", d});
  argv.insert(argv.end(), {"--log", logPath, "--control", controlPath});
  // The LED view goes to the robot's own standard error, not onto the screen it reads.
  constexpr int kViewFd = 3;
  if (args.show) argv.push_back(args.showPath.empty() ? "--show=/dev/fd/" + std::to_string(kViewFd) : "--show=" + args.showPath);
  argv.push_back("--");
  argv.insert(argv.end(), args.command.begin(), args.command.end());
  std::vector<char*> cargv;
  for (std::string& s : argv) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  const int viewFd = ::dup(STDERR_FILENO);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 100;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (viewFd >= 0) ::dup2(viewFd, kViewFd);
    ::execvp(cargv[0], cargv.data());
    std::fprintf(stderr, "tlv-robot: cannot run %s: %s\n", cargv[0], std::strerror(errno));
    ::_exit(127);
  }
  if (viewFd >= 0) ::close(viewFd);
  int code = 125;
  if (child < 0) {
    std::fprintf(stderr, "tlv-robot: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
  } else {
    // A reader of the robot's output that went away must not end the robot
    // before the program and the work folder are dealt with.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    Session session(args, master, child, logPath, controlPath);
    code = session.Run();
    ::close(master);
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  const int stop = g_StopSignal;
  if (stop != 0) {
    std::fflush(stdout);
    ::signal(stop, SIG_DFL);
    ::raise(stop);
  }
  return code;
}

}  // namespace sim::robot
