// ISP requests over the serial transport: the controller model answers on the
// master side of a pseudo-terminal pair whose slave side is the port.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "controller/controller_model.h"
#include "isp/isp_ld_cmd.h"
#include "pty_pair.h"

namespace {

using testing_support::PtyPair;

// Serves 64-byte packets from the master side until stopped.
class SerialController {
 public:
  SerialController(PtyPair& pty, sim::ControllerModel& model) : pty_(pty), model_(model) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~SerialController() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Serve() {
    std::vector<std::uint8_t> packet;
    while (!stop_) {
      pollfd p{pty_.Master(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      std::uint8_t buf[64];
      const ssize_t n = read(pty_.Master(), buf, sizeof buf - packet.size());
      if (n <= 0) return;
      packet.insert(packet.end(), buf, buf + n);
      if (packet.size() < sim::kPacketSize) continue;
      for (const sim::Reply& reply : model_.HandlePacket(packet.data(), packet.size())) pty_.DeviceSends(reply.bytes);
      packet.clear();
    }
  }

  PtyPair& pty_;
  sim::ControllerModel& model_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(IspSerialTest, RequestsOverAPseudoTerminal) {
  PtyPair pty;
  ASSERT_TRUE(pty.Valid());
  sim::ControllerModel model;
  ISPLdCMD command(nullptr);
  command.SetInterface(ISPLdCMD::kTransportSerial, pty.SlavePath());
  ASSERT_TRUE(command.Open(0));
  {
    SerialController controller(pty, model);
    EXPECT_TRUE(command.SyncPacketNumber());
    EXPECT_EQ(command.GetFirmwareVersion(), model.Settings().firmwareVersion);
    std::uint32_t config[2] = {};
    EXPECT_TRUE(command.ReadConfig(config));
    EXPECT_EQ(config[0], model.Settings().config0);
    EXPECT_EQ(config[1], model.Settings().config1);
    const auto history = model.History();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1].packetNumber, 3);  // 64-byte packets, numbered after the sync
    EXPECT_EQ(history[1].bytes.size(), 64u);
  }
  // The device is gone: the write fails and closes the transport, so later
  // requests fail at once.
  pty.CloseMaster();
  EXPECT_EQ(command.GetDeviceId(), 0u);
  EXPECT_FALSE(command.Connected);
  EXPECT_FALSE(command.UartIO.IsOpen());
}

}  // namespace
