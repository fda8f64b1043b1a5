#include "gpu/gpu_testbed.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ioctl_emulation/ioctl_emulation.h"
#include "testbed/hex_bytes.h"
#include "testbed/testbed_environment.h"

namespace sim::gpu {
namespace {

using Clock = std::chrono::steady_clock;

// One card per generation the kernel documents, in the forms its amdgpu
// driver prints (pp_od_clk_voltage, pp_dpm_sclk, pp_dpm_mclk; see the
// kernel's amdgpu_pm.c documentation and the generations' print functions).
// Multi-line texts are written with umockdev's "\\n" escapes.
struct Generation {
  const char* name;
  std::uint16_t deviceId;
  const char* overdrive;  // pp_od_clk_voltage, null when the card has none
  const char* engine;     // pp_dpm_sclk
  const char* memory;     // pp_dpm_mclk
  const char* powerFile;  // the hwmon file with the power now
  bool integrated;
};

const Generation kGenerations[] = {
    // Vega 10: a voltage per level and one voltage range.
    {"vega10", 0x687F,
     "OD_SCLK:\\n0:        852Mhz        800mV\\n1:        991Mhz        900mV\\n2:       1084Mhz        950mV\\n"
     "3:       1138Mhz       1000mV\\n4:       1200Mhz       1050mV\\n5:       1401Mhz       1100mV\\n"
     "6:       1536Mhz       1150mV\\n7:       1630Mhz       1200mV\\n"
     "OD_MCLK:\\n0:        167Mhz        800mV\\n1:        500Mhz        800mV\\n2:        800Mhz        950mV\\n"
     "3:        945Mhz       1000mV\\n"
     "OD_RANGE:\\nSCLK:     852MHz       2400MHz\\nMCLK:     167MHz       1500MHz\\nVDDC:     800mV        1200mV\\n",
     "0: 852Mhz *\\n1: 991Mhz \\n2: 1084Mhz \\n3: 1138Mhz \\n4: 1200Mhz \\n5: 1401Mhz \\n6: 1536Mhz \\n7: 1630Mhz \\n",
     "0: 167Mhz *\\n1: 500Mhz \\n2: 800Mhz \\n3: 945Mhz \\n", "power1_average", false},
    // Vega 20: minimum and maximum clock, maximum memory clock, three curve points.
    {"vega20", 0x66AF,
     "OD_SCLK:\\n0:        808Mhz\\n1:       1801Mhz\\nOD_MCLK:\\n1:       1000Mhz\\n"
     "OD_VDDC_CURVE:\\n0:        808Mhz        738mV\\n1:       1304Mhz        852mV\\n2:       1801Mhz       1068mV\\n"
     "OD_RANGE:\\nSCLK:     808Mhz       2200Mhz\\nMCLK:     800Mhz       1200Mhz\\n"
     "VDDC_CURVE_SCLK[0]:     808Mhz       2200Mhz\\nVDDC_CURVE_VOLT[0]:     738mV        1218mV\\n"
     "VDDC_CURVE_SCLK[1]:     808Mhz       2200Mhz\\nVDDC_CURVE_VOLT[1]:     738mV        1218mV\\n"
     "VDDC_CURVE_SCLK[2]:     808Mhz       2200Mhz\\nVDDC_CURVE_VOLT[2]:     738mV        1218mV\\n",
     "0: 808Mhz *\\n1: 1304Mhz \\n2: 1801Mhz \\n", "0: 351Mhz *\\n1: 800Mhz \\n2: 1000Mhz \\n", "power1_average",
     false},
    // Navi 1x: as Vega 20, written "clock voltage" per curve point; a finely stepped engine clock.
    {"navi1x", 0x731F,
     "OD_SCLK:\\n0: 800Mhz\\n1: 2100Mhz\\nOD_MCLK:\\n1: 875MHz\\n"
     "OD_VDDC_CURVE:\\n0: 800MHz 711mV\\n1: 1450MHz 801mV\\n2: 2100MHz 1191mV\\n"
     "OD_RANGE:\\nSCLK:     800Mhz       2150Mhz\\nMCLK:     625Mhz        950Mhz\\n"
     "VDDC_CURVE_SCLK[0]:     800Mhz       2150Mhz\\nVDDC_CURVE_VOLT[0]:     750mV        1200mV\\n"
     "VDDC_CURVE_SCLK[1]:     800Mhz       2150Mhz\\nVDDC_CURVE_VOLT[1]:     750mV        1200mV\\n"
     "VDDC_CURVE_SCLK[2]:     800Mhz       2150Mhz\\nVDDC_CURVE_VOLT[2]:     750mV        1200mV\\n",
     "0: 800Mhz *\\n1: 2100Mhz \\n", "0: 100Mhz \\n1: 500Mhz \\n2: 625Mhz \\n3: 875Mhz *\\n", "power1_average", false},
    // Navi 2x: no curve; one voltage offset (OD_VDDGFX_OFFSET). The engine
    // clock is finely stepped: the middle line is the clock now.
    {"navi2x", 0x73BF,
     "OD_SCLK:\\n0: 500Mhz\\n1: 2050Mhz\\nOD_MCLK:\\n0: 674Mhz\\n1: 1000MHz\\nOD_VDDGFX_OFFSET:\\n0mV\\n"
     "OD_RANGE:\\nSCLK:     500Mhz       2800Mhz\\nMCLK:     674Mhz       1075Mhz\\n",
     "0: 500Mhz \\n1: 1000Mhz *\\n2: 2050Mhz \\n", "0: 96Mhz \\n1: 456Mhz \\n2: 673Mhz \\n3: 1000Mhz *\\n",
     "power1_average", false},
    // Navi 3x: the offset's range too; an idle engine clock rests in deep sleep.
    {"navi3x", 0x744C,
     "OD_SCLK:\\n0: 500Mhz\\n1: 2500Mhz\\nOD_MCLK:\\n0: 97Mhz\\n1: 1249MHz\\nOD_VDDGFX_OFFSET:\\n0mV\\n"
     "OD_RANGE:\\nSCLK:     500Mhz       3000Mhz\\nMCLK:      97Mhz       1500Mhz\\n"
     "VDDGFX_OFFSET:    -450mv          0mv\\n",
     "S: 19Mhz *\\n0: 500Mhz \\n1: 2500Mhz \\n", "0: 97Mhz *\\n1: 456Mhz \\n2: 772Mhz \\n3: 1249Mhz \\n",
     "power1_input", false},
    // The newest: the engine clock only as an offset (OD_SCLK_OFFSET).
    {"offset", 0x7550,
     "OD_SCLK_OFFSET:\\n0Mhz\\nOD_MCLK:\\n0: 97Mhz\\n1: 1258MHz\\nOD_VDDGFX_OFFSET:\\n0mV\\n"
     "OD_RANGE:\\nSCLK_OFFSET:    -500Mhz       1000Mhz\\nMCLK:      97Mhz       1500Mhz\\n"
     "VDDGFX_OFFSET:    -200mv          0mv\\n",
     "S: 31Mhz *\\n0: 500Mhz \\n1: 2970Mhz \\n", "0: 97Mhz *\\n1: 456Mhz \\n2: 1258Mhz \\n", "power1_input", false},
    // An APU: the engine clock's limits only; no memory of its own.
    {"apu", 0x1681, "OD_SCLK:\\n0:        200Mhz\\n1:       2200Mhz\\nOD_RANGE:\\nSCLK:     200Mhz       2200Mhz\\n",
     "0: 200Mhz \\n1: 600Mhz *\\n2: 2200Mhz \\n", "0: 400Mhz *\\n1: 800Mhz \\n2: 1600Mhz \\n3: 2400Mhz \\n",
     "power1_average", true},
};

const Generation* FindGeneration(const std::string& name) {
  for (const Generation& g : kGenerations)
    if (name == g.name) return &g;
  return nullptr;
}

struct Pending {
  std::vector<std::uint8_t> bytes;
  Clock::time_point readyAt;
};

struct Node {
  std::string path;  // "/dev/i2c-N"
  int number = 0;
  ControllerModel* controller = nullptr;
  std::deque<Pending> replies;
  int slave = -1;  // the I2C_SLAVE address, kept only to answer the request
  bool gone = false;
  bool foreign = false;      // the number now belongs to another adapter
  std::string adapterPath;   // the card's adapter folder under the root, empty for none
  std::unique_ptr<IoctlEmulation> emulation;
};

}  // namespace

struct GpuTestbed::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::string root;
  BusFaults faults;
  std::mutex mutex;
  std::vector<std::unique_ptr<Node>> nodes;
  std::FILE* log = nullptr;
  int transfers = 0;
  std::string snapshotFrom, snapshotTo;
  int cards = 0;

  void Log(const Node& node, const std::string& text) {
    if (log == nullptr) return;
    std::fprintf(log, "i2c-%d %s\n", node.number, text.c_str());
    std::fflush(log);
  }

  // Holding mutex. One I2C_RDWR transaction: messages are (address, flags,
  // bytes); reads are filled in. False when nobody acknowledges.
  bool Transact(Node& node, std::vector<i2c_msg>& msgs, std::vector<std::vector<std::uint8_t>>& bufs) {
    std::string text;
    if (node.foreign) text += " foreign";  // reached the adapter that took the number
    bool ok = !node.foreign && node.controller != nullptr && node.controller->Present();
    for (std::size_t i = 0; i < msgs.size(); ++i)
      if (msgs[i].addr != kControllerAddress || (msgs[i].flags & ~I2C_M_RD) != 0) ok = false;
    for (std::size_t i = 0; i < msgs.size(); ++i)
      if (!(msgs[i].flags & I2C_M_RD)) text += " write=" + testbed::HexBytes(bufs[i].data(), bufs[i].size());
    if (ok && msgs.size() == 1 && !(msgs[0].flags & I2C_M_RD) && !bufs[0].empty()) {
      // The controller answers from one reply buffer: a new request replaces
      // an answer nobody read (a run ended between its write and its read).
      node.replies.clear();
      const Clock::time_point now = Clock::now();
      for (Reply& r : node.controller->HandlePacket(bufs[0].data(), bufs[0].size()))
        node.replies.push_back({std::move(r.bytes), now + std::chrono::milliseconds(r.delayMs)});
    } else if (ok && msgs.size() == 2 && !(msgs[0].flags & I2C_M_RD) && bufs[0].size() == 1 &&
               (msgs[1].flags & I2C_M_RD)) {
      // A controller with no answer ready does not acknowledge the read.
      ok = !node.replies.empty() && node.replies.front().readyAt <= Clock::now();
      if (ok) {
        const std::vector<std::uint8_t> reply = std::move(node.replies.front().bytes);
        node.replies.pop_front();
        for (std::size_t i = 0; i < bufs[1].size(); ++i) {
          const std::size_t at = bufs[0][0] + i;
          bufs[1][i] = at < reply.size() ? reply[at] : 0;
        }
        text += " read=" + testbed::HexBytes(bufs[1].data(), bufs[1].size());
      }
    } else {
      ok = false;
    }
    char head[32];
    std::snprintf(head, sizeof head, "address=0x%02x", msgs.empty() ? 0 : msgs[0].addr);
    Log(node, std::string(head) + text + (ok ? " ok" : " nak"));
    return ok;
  }

  // Holding mutex. The card's buses go away (unplugged, driver unbound) and
  // their numbers go to another adapter, whose /dev/i2c-N the old paths now
  // open: sysfs says so, the nodes stay.
  void Rebind() {
    for (auto& n : nodes) {
      if (n->foreign || n->adapterPath.empty()) continue;
      n->foreign = true;
      const std::string name = "i2c-" + std::to_string(n->number);
      const std::string other = root + "/sys/devices/platform/i2c_designware.0/" + name;
      std::error_code ignored;
      std::filesystem::remove_all(root + n->adapterPath, ignored);
      std::filesystem::create_directories(other, ignored);
      if (std::FILE* f = std::fopen((other + "/name").c_str(), "w")) {
        std::fputs("Synopsys DesignWare I2C adapter\n", f);
        std::fclose(f);
      }
      const std::string link = root + "/sys/bus/i2c/devices/" + name;
      std::filesystem::remove(link, ignored);
      std::filesystem::create_directory_symlink("../../../devices/platform/i2c_designware.0/" + name, link, ignored);
      Log(*n, "rebound to another adapter");
    }
  }

  bool Handle(Node& node, IoctlCall& call) {
    const unsigned long request = call.Request();
    if (request == I2C_FUNCS) {
      IoctlBuffer out = call.Argument(sizeof(unsigned long));
      if (!out.Valid()) {
        call.Complete(-1, EFAULT);
        return true;
      }
      const unsigned long functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
      std::memcpy(out.Data(), &functions, sizeof functions);
      call.Complete(0);
      return true;
    }
    if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE) {
      const unsigned long address = call.Value();
      std::lock_guard<std::mutex> lock(mutex);
      if (address > 0x7F) {
        call.Complete(-1, EINVAL);
      } else {
        node.slave = static_cast<int>(address);
        call.Complete(0);
      }
      return true;
    }
    if (request != I2C_RDWR) return false;
    IoctlBuffer arg = call.Argument(sizeof(i2c_rdwr_ioctl_data));
    if (!arg.Valid()) {
      call.Complete(-1, EFAULT);
      return true;
    }
    i2c_rdwr_ioctl_data data{};
    std::memcpy(&data, arg.Data(), sizeof data);
    if (data.nmsgs == 0 || data.nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) {
      call.Complete(-1, EINVAL);
      return true;
    }
    IoctlBuffer msgBuffer = arg.Follow(offsetof(i2c_rdwr_ioctl_data, msgs), data.nmsgs * sizeof(i2c_msg));
    if (!msgBuffer.Valid()) {
      call.Complete(-1, EFAULT);
      return true;
    }
    std::vector<i2c_msg> msgs(data.nmsgs);
    std::memcpy(msgs.data(), msgBuffer.Data(), msgs.size() * sizeof(i2c_msg));
    std::vector<IoctlBuffer> payloads;
    std::vector<std::vector<std::uint8_t>> bufs;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      IoctlBuffer b = msgBuffer.Follow(i * sizeof(i2c_msg) + offsetof(i2c_msg, buf), msgs[i].len);
      if (msgs[i].len > 0 && !b.Valid()) {
        call.Complete(-1, EFAULT);
        return true;
      }
      bufs.emplace_back(b.Valid() ? b.Data() : nullptr, b.Valid() ? b.Data() + msgs[i].len : nullptr);
      payloads.push_back(std::move(b));
    }
    int timeoutMs = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (node.gone) {
        call.Complete(-1, ENODEV);
        return true;
      }
      if (++transfers == 1 && !snapshotFrom.empty()) {
        std::error_code ignored;
        std::filesystem::copy_file(snapshotFrom, snapshotTo, std::filesystem::copy_options::overwrite_existing,
                                   ignored);
      }
      timeoutMs = faults.timeoutMs;
    }
    if (timeoutMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      std::lock_guard<std::mutex> lock(mutex);
      Log(node, "timed out");
      call.Complete(-1, ETIMEDOUT);
      return true;
    }
    bool ok;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ok = Transact(node, msgs, bufs);
      if (faults.interruptAt > 0 && transfers == faults.interruptAt) {
        // The bytes went out and the controller took them; the caller sees EINTR.
        Log(node, "interrupted");
        call.Complete(-1, EINTR);
        return true;
      }
      if (faults.rebindAfter > 0 && transfers == faults.rebindAfter) Rebind();
      if (faults.vanishAfter > 0 && transfers >= faults.vanishAfter) {
        for (auto& n : nodes) {
          if (n->gone) continue;
          n->gone = true;
          ::unlink((root + n->path).c_str());
          Log(*n, "gone");
        }
      }
    }
    for (std::size_t i = 0; i < msgs.size(); ++i)
      if (ok && (msgs[i].flags & I2C_M_RD) && payloads[i].Valid())
        std::memcpy(payloads[i].Data(), bufs[i].data(), bufs[i].size());
    if (ok)
      call.Complete(static_cast<long>(msgs.size()));
    else
      call.Complete(-1, EREMOTEIO);
    return true;
  }
};

GpuTestbed::GpuTestbed() : impl_(std::make_unique<Impl>()) {
  impl_->testbed = umockdev_testbed_new();
  if (impl_->testbed == nullptr) return;
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  impl_->root = root != nullptr ? root : "";
  g_free(root);
}

GpuTestbed::~GpuTestbed() {
  for (auto& node : impl_->nodes) node->emulation.reset();  // no handler runs after this
  if (impl_->testbed != nullptr) g_object_unref(impl_->testbed);
}

bool GpuTestbed::Valid() const { return impl_->testbed != nullptr; }
std::string GpuTestbed::RootDir() const { return impl_->root; }
void GpuTestbed::SetFaults(const BusFaults& faults) { impl_->faults = faults; }

namespace {

std::string ConfigSpace(const SimCard& c) {
  std::uint8_t config[64] = {};
  auto put16 = [&](int at, std::uint16_t v) {
    config[at] = static_cast<std::uint8_t>(v);
    config[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(0, c.vendorId);
  put16(2, c.deviceId);
  config[8] = c.revision;
  config[0x0B] = 0x03;  // display controller
  put16(0x2C, c.subsystemVendorId);
  put16(0x2E, c.subsystemId);
  return testbed::HexBytes(config, sizeof config);
}

}  // namespace

bool GpuTestbed::AddCard(const SimCard& c) {
  if (!Valid()) return false;
  const int index = impl_->cards++;
  char ids[256];
  std::snprintf(ids, sizeof ids,
                "A: vendor=0x%04x\nA: device=0x%04x\nA: subsystem_vendor=0x%04x\nA: subsystem_device=0x%04x\n"
                "A: revision=0x%02x\n",
                c.vendorId, c.deviceId, c.subsystemVendorId, c.subsystemId, c.revision);
  const std::string path = "/devices/pci0000:00/0000:00:0" + std::to_string(1 + index % 8) + ".1/" + c.address;
  std::string text = "P: " + path + "\nE: SUBSYSTEM=pci\nE: DRIVER=amdgpu\nE: PCI_SLOT_NAME=" + c.address + "\n" + ids +
                     "A: class=0x030000\nA: gpu_busy_percent=7\nA: mem_info_vram_total=17163091968\n"
                     "A: mem_info_vram_used=482344960\nA: vbios_version=113-SIM-0001\n"
                     "H: config=" + ConfigSpace(c) + "\nL: driver=../../../bus/pci/drivers/amdgpu\n";
  const Generation& g = *FindGeneration(c.generation);
  if (c.overdrive == 8 && g.overdrive != nullptr) text += std::string("A: pp_od_clk_voltage=") + g.overdrive + "\n";
  if (c.overdrive == 7 || c.overdrive == 8)
    text += std::string("A: pp_dpm_sclk=") + g.engine + "\nA: pp_dpm_mclk=" + g.memory + "\n";
  // Memory of its own is what the driver shows mem_info_vram_vendor for.
  if (!g.integrated) text += "A: mem_info_vram_vendor=samsung\n";
  text += std::string("A: power/runtime_status=") + (c.asleep ? "suspended" : "active") + "\n";
  text += "\n";
  if (c.hwmon && g.integrated) {
    text += "P: " + path + "/hwmon/hwmon" + std::to_string(3 + index) +
            "\nE: SUBSYSTEM=hwmon\nA: name=amdgpu\nA: temp1_input=52000\nA: temp1_label=edge\nA: " + g.powerFile +
            "=9000000\n\n";
  } else if (c.hwmon) {
    text += "P: " + path + "/hwmon/hwmon" + std::to_string(3 + index) +
            "\nE: SUBSYSTEM=hwmon\nA: name=amdgpu\nA: power1_cap=255000000\nA: power1_cap_max=293000000\n"
            "A: power1_cap_min=0\nA: power1_cap_default=255000000\nA: " + g.powerFile + "=31000000\n"
            "A: temp1_input=48000\nA: temp1_label=edge\nA: temp2_input=61000\nA: temp2_label=junction\n"
            "A: temp3_input=56000\nA: temp3_label=mem\nA: temp1_crit=100000\nA: pwm1=82\nA: pwm1_enable=2\nA: fan1_input=1180\n"
            "A: fan1_min=0\nA: fan1_max=3300\n\n";
  }
  for (const SimBus& bus : c.buses) {
    const std::string n = std::to_string(bus.number);
    text += "P: " + path + "/i2c-" + n + "\nE: SUBSYSTEM=i2c\nA: name=" + bus.name + "\n\n";
    if (!impl_->faults.noDevNodes) {
      text += "P: " + path + "/i2c-" + n + "/i2c-dev/i2c-" + n + "\nN: i2c-" + n +
              "\nE: SUBSYSTEM=i2c-dev\nE: DEVNAME=/dev/i2c-" + n + "\nE: MAJOR=89\nE: MINOR=" + n + "\nA: dev=89:" + n +
              "\nA: name=" + bus.name + "\nL: device=../../../i2c-" + n + "\n\n";
    }
  }
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(impl_->testbed, text.c_str(), &error)) {
    std::fprintf(stderr, "gpu testbed: cannot add card %s: %s\n", c.address.c_str(),
                 error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
    return false;
  }
  std::filesystem::create_directories(impl_->root + "/sys/bus/pci/drivers/amdgpu");
  if (impl_->faults.noDevNodes) return true;
  for (const SimBus& bus : c.buses)
    if (!AttachNode(bus.number, bus.controller, "/sys" + path + "/i2c-" + std::to_string(bus.number))) return false;
  return true;
}

bool GpuTestbed::AttachNode(int number, ControllerModel* controller, const std::string& adapterPath) {
  {
    auto node = std::make_unique<Node>();
    node->number = number;
    node->path = "/dev/i2c-" + std::to_string(number);
    node->controller = controller;
    node->adapterPath = adapterPath;
    Node* raw = node.get();
    Impl* impl = impl_.get();
    if (impl_->faults.nodeMode >= 0) {
      // A plain root-owned file with those bits in place of the node: a user
      // the bits keep out fails to open it, as at a real node.
      const std::string file = impl_->root + node->path;
      // The preload reaches umockdev's own ioctl socket for every node it opens.
      bool ok = ::unlink(file.c_str()) == 0 && ::chmod(impl_->root.c_str(), 0755) == 0 &&
                ::chmod((impl_->root + "/ioctl/_default").c_str(), 0777) == 0;
      const int fd = ok ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
      ok = fd >= 0 && ::fchmod(fd, static_cast<mode_t>(impl_->faults.nodeMode)) == 0;
      if (fd >= 0) ::close(fd);
      if (!ok) {
        std::fprintf(stderr, "gpu testbed: cannot replace %s\n", node->path.c_str());
        return false;
      }
    } else {
      node->emulation = std::make_unique<IoctlEmulation>(
          impl_->testbed, node->path, [impl, raw](IoctlCall& call) { return impl->Handle(*raw, call); });
      if (!node->emulation->Attached()) {
        std::fprintf(stderr, "gpu testbed: cannot answer ioctls on %s: %s\n", node->path.c_str(),
                     node->emulation->Error().c_str());
        return false;
      }
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->nodes.push_back(std::move(node));
  }
  return true;
}

bool GpuTestbed::AddRecording(const std::string& file, const std::map<int, ControllerModel*>& controllers) {
  if (!Valid()) return false;
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_file(impl_->testbed, file.c_str(), &error)) {
    std::fprintf(stderr, "gpu testbed: cannot load the recording %s: %s\n", file.c_str(),
                 error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
    return false;
  }
  std::filesystem::create_directories(impl_->root + "/sys/bus/pci/drivers/amdgpu");
  // Every I2C node the recording holds answers here, a controller where asked.
  std::error_code ec;
  std::vector<int> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(impl_->root + "/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("i2c-", 0) != 0 || name.size() > 11 || name.find_first_not_of("0123456789", 4) != std::string::npos ||
        name.size() == 4)
      continue;
    numbers.push_back(std::stoi(name.substr(4)));
  }
  for (const auto& [number, controller] : controllers) {
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
      std::fprintf(stderr, "gpu testbed: the recording has no /dev/i2c-%d for the controller\n", number);
      return false;
    }
  }
  for (int number : numbers) {
    const auto c = controllers.find(number);
    // The adapter's folder as the recording placed it: where /sys/bus/i2c/devices/i2c-N leads.
    const std::string link = impl_->root + "/sys/bus/i2c/devices/i2c-" + std::to_string(number);
    std::string adapter;
    if (std::filesystem::is_symlink(link, ec)) {
      const std::filesystem::path target = std::filesystem::canonical(link, ec);
      if (!ec) adapter = target.string().substr(impl_->root.size());
    }
    if (!AttachNode(number, c == controllers.end() ? nullptr : c->second, adapter)) return false;
  }
  return true;
}

void GpuTestbed::SetLog(std::FILE* file) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log = file;
}

void GpuTestbed::SnapshotAtFirstTransfer(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->snapshotFrom = from;
  impl_->snapshotTo = to;
}

int GpuTestbed::TransferCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->transfers;
}

std::map<std::string, std::string> GpuTestbed::ChildEnvironment() const {
  return testbed::TestbedEnvironment(impl_->root);
}

std::vector<std::pair<std::string, std::uint16_t>> Generations() {
  std::vector<std::pair<std::string, std::uint16_t>> out;
  for (const Generation& g : kGenerations) out.emplace_back(g.name, g.deviceId);
  return out;
}

SimCard DefaultCard(ControllerModel* controller) {
  SimCard card;
  card.buses = {{5, "AMDGPU DM i2c hw bus 0", nullptr},
                {9, "AMDGPU DM i2c OEM bus", controller},
                {12, "AMDGPU SMU 0", nullptr}};
  return card;
}

}  // namespace sim::gpu
