#include "usb/usb_runner.h"

#include "controller/controller_options.h"
#include "usb/led_view.h"
#include "testbed/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>


namespace sim::usb {

const char* const kUsage =
    "usage: tlv-usb-sim [--device VID:PID[:options]]... [--log FILE] [--control FIFO] [--show[=FILE]]\n"
    "                   -- command [args...]\n"
    "Runs command with simulated lighting controllers on USB (see sim/usb/README.md).\n"
    "--show draws each controller's eight LED zones on standard error (or FILE) as they change.\n"
    "Lines 'press INDEX BITS' and 'disappear INDEX' written to the control FIFO act on the\n"
    "devices (counted from 0) while the command runs.\n"
    "Device options (comma-separated): fw= release= hw= feature= devid= flash= config0= config1=\n"
    "  ldrom= aprom= (reply values), silent, silence=N, delay=MS, stale=N, wrongnum=N, short=N,\n"
    "  shortbytes=B, leadin=N, disappear=N, buttons=BITS, numbered. Counts take 'always'.\n";

namespace {

bool ParseId(const std::string& text, std::uint16_t& value) {
  if (text.empty() || text.size() > 4) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (!end || *end != '\0' || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

bool ParseDeviceSpec(const std::string& text, DeviceSpec& deviceSpec, std::string& error) {
  deviceSpec = DeviceSpec{};
  std::string options;
  if (text == "loader" || text.rfind("loader:", 0) == 0) {
    deviceSpec.options.vendorId = 0x0416;
    deviceSpec.options.productId = 0xA316;
    deviceSpec.settings.flashMode = 2;
    if (text.size() > 6) {
      options = text.substr(7);
      if (options.empty()) {
        error = "bad device '" + text + "': no options after ':'";
        return false;
      }
    }
  } else {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (first == std::string::npos || !ParseId(text.substr(0, first), deviceSpec.options.vendorId) ||
        !ParseId(text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                 deviceSpec.options.productId)) {
      error = "bad device '" + text + "': expected VID:PID in hexadecimal";
      return false;
    }
    if (second != std::string::npos) {
      options = text.substr(second + 1);
      if (options.empty()) {
        error = "bad device '" + text + "': no options after ':'";
        return false;
      }
    }
  }
  if (options.empty()) return true;

  for (const std::string& option : Split(options, ',')) {
    bool ok = false;
    if (option == "numbered") {
      deviceSpec.options.numberedReports = true;
      ok = true;
    } else if (option.rfind("buttons=", 0) == 0) {
      std::uint32_t bits = 0;
      ok = ParseOptionNumber(option.substr(8), bits) && bits <= 0xFF;
      deviceSpec.buttons = static_cast<std::uint8_t>(bits);
    } else {
      ok = ApplyControllerOption(option, deviceSpec.settings, deviceSpec.faults);
    }
    if (!ok) {
      error = "bad device option '" + option + "' in '" + text + "'";
      return false;
    }
  }
  return true;
}

bool ParseRunnerArgs(const std::vector<std::string>& args, RunnerArgs& out, std::string& error) {
  out = RunnerArgs{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (out.command.empty()) {
        error = "no command after '--'";
        return false;
      }
      return true;
    }
    if (a == "--help" || a == "-h") {
      out.help = true;
      return true;
    }
    std::string value;
    std::string name = a;
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else if (a == "--device" || a == "--log" || a == "--control") {
      if (i + 1 >= args.size()) {
        error = "missing value after '" + a + "'";
        return false;
      }
      value = args[++i];
    }
    if (a == "--show") {
      out.show = true;
    } else if (name == "--show") {
      if (value.empty()) {
        error = "empty file name after '--show='";
        return false;
      }
      out.show = true;
      out.showPath = value;
    } else if (name == "--device") {
      DeviceSpec deviceSpec;
      if (!ParseDeviceSpec(value, deviceSpec, error)) return false;
      out.devices.push_back(deviceSpec);
    } else if (name == "--log") {
      if (value.empty()) {
        error = "empty log file name";
        return false;
      }
      out.logPath = value;
    } else if (name == "--control") {
      if (value.empty()) {
        error = "empty control FIFO name";
        return false;
      }
      out.controlPath = value;
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  error = "missing '--' and command";
  return false;
}

bool ApplyControlCommand(const std::string& line, std::vector<ControllerModel*>& models) {
  std::vector<std::string> words;
  for (const std::string& w : Split(line, ' ')) {
    if (!w.empty()) words.push_back(w);
  }
  std::uint32_t index = 0;
  if (words.size() < 2 || !ParseOptionNumber(words[1], index) || index >= models.size()) return false;
  if (words[0] == "press" && words.size() == 3) {
    std::uint32_t bits = 0;
    if (!ParseOptionNumber(words[2], bits) || bits > 0xFF) return false;
    models[index]->PressButtons(static_cast<std::uint8_t>(bits));
    return true;
  }
  if (words[0] == "disappear" && words.size() == 2) {
    models[index]->Disappear();
    return true;
  }
  return false;
}

namespace {

// Reads control lines from a FIFO while the command runs.
class ControlChannel {
 public:
  ControlChannel(const std::string& path, std::vector<ControllerModel*> models)
      : path_(path), models_(std::move(models)) {
    if (::mkfifo(path.c_str(), 0600) == 0) {
      created_ = true;
    } else if (errno != EEXIST) {
      return;
    }
    // Read-write: the FIFO never reports end of input between writers.
    fifo_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { Run(); });
  }
  ~ControlChannel() {
    if (thread_.joinable()) {
      const char c = 1;
      [[maybe_unused]] ssize_t n = ::write(stop_[1], &c, 1);
      thread_.join();
    }
    for (int fd : {fifo_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (created_) ::unlink(path_.c_str());
  }
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;
  bool Valid() const { return thread_.joinable(); }

 private:
  void Run() {
    std::string pending;
    for (;;) {
      pollfd fds[2] = {{stop_[0], POLLIN, 0}, {fifo_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      char buf[256];
      const ssize_t n = ::read(fifo_, buf, sizeof buf);
      if (n <= 0) continue;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        if (!line.empty() && !ApplyControlCommand(line, models_)) {
          std::fprintf(stderr, "tlv-usb-sim: bad control line '%s'\n", line.c_str());
        }
      }
    }
  }

  std::string path_;
  bool created_ = false;  // made here: removed again at the end
  std::vector<ControllerModel*> models_;
  int fifo_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int RunWithDevices(const RunnerArgs& args) {
  std::unique_ptr<std::FILE, FileCloser> log;
  if (!args.logPath.empty()) {
    log.reset(std::fopen(args.logPath.c_str(), "w"));
    if (!log) {
      std::fprintf(stderr, "tlv-usb-sim: cannot write %s: %s\n", args.logPath.c_str(), std::strerror(errno));
      return kRunnerFailure;
    }
  }
  // Models first: they outlive the testbed that serves them.
  std::vector<std::unique_ptr<ControllerModel>> models;
  UsbTestbed testbed;
  if (!testbed.Valid()) {
    std::fprintf(stderr, "tlv-usb-sim: cannot create the umockdev testbed\n");
    return kRunnerFailure;
  }
  testbed.SetLog(log.get());
  for (const DeviceSpec& deviceSpec : args.devices) {
    auto model = std::make_unique<ControllerModel>(deviceSpec.settings);
    model->SetFaults(deviceSpec.faults);
    if (deviceSpec.buttons) model->PressButtons(deviceSpec.buttons);
    if (testbed.AddDevice(deviceSpec.options, *model).empty()) {
      std::fprintf(stderr, "tlv-usb-sim: cannot attach device %04X:%04X\n", deviceSpec.options.vendorId,
                   deviceSpec.options.productId);
      testbed.SetLog(nullptr);
      return kRunnerFailure;
    }
    models.push_back(std::move(model));
  }

  std::unique_ptr<ControlChannel> control;
  if (!args.controlPath.empty()) {
    std::vector<ControllerModel*> pointers;
    for (auto& m : models) pointers.push_back(m.get());
    control = std::make_unique<ControlChannel>(args.controlPath, std::move(pointers));
    if (!control->Valid()) {
      std::fprintf(stderr, "tlv-usb-sim: cannot open control FIFO %s: %s\n", args.controlPath.c_str(),
                   std::strerror(errno));
      testbed.SetLog(nullptr);
      return kRunnerFailure;
    }
  }

  std::unique_ptr<std::FILE, FileCloser> showFile;
  std::unique_ptr<LedViewer> viewer;
  if (args.show) {
    std::FILE* out = stderr;
    if (!args.showPath.empty()) {
      showFile.reset(std::fopen(args.showPath.c_str(), "a"));
      if (!showFile) {
        std::fprintf(stderr, "tlv-usb-sim: cannot write %s: %s\n", args.showPath.c_str(), std::strerror(errno));
        testbed.SetLog(nullptr);
        return kRunnerFailure;
      }
      out = showFile.get();
    }
    std::vector<ControllerModel*> pointers;
    for (auto& m : models) pointers.push_back(m.get());
    viewer = std::make_unique<LedViewer>(std::move(pointers), out, ::isatty(::fileno(out)) == 1);
  }

  const int code = RunCommand(args.command, testbed.ChildEnvironment(), "tlv-usb-sim", kRunnerFailure);
  viewer.reset();
  testbed.SetLog(nullptr);
  return code;
}

}  // namespace sim::usb
