// The Linux audio backend against a real audio server: the meter follows
// what the default sink plays and its mute state, playback of an MP3 reaches
// the sink, and a missing or hung server never blocks.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/audio.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PulseServer;

// Polls cond every 10 ms for up to limit.
template <class Cond>
bool Eventually(Cond cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

float Peak(platform::AudioMeter& meter) {
  float peak = -1.0f;
  EXPECT_TRUE(meter.GetPeak(peak));
  return peak;
}

class AudioServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PulseServer(TLV_AUDIO_TEST_DIR);
    ASSERT_TRUE(server_->Start()) << "audio server did not start; see " << server_->Folder() << "/server.log";
    ::setenv("PULSE_SERVER", server_->ServerString().c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("PULSE_SERVER");
    delete server_;
    server_ = nullptr;
  }

  static PulseServer* server_;
};

PulseServer* AudioServer::server_ = nullptr;

TEST_F(AudioServer, MeterReadsSilenceThenAPlayedToneThenMute) {
  std::unique_ptr<platform::AudioMeter> meter = platform::CurrentAudio().OpenMeter();
  ASSERT_TRUE(meter);
  bool muted = true;
  ASSERT_TRUE(meter->GetMute(muted));
  EXPECT_FALSE(muted);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Peak(*meter), 0.0f);

  // A sine at -6 dBFS peaks at about 0.5 (the encoder's ripple takes a little).
  const std::string tone = server_->Folder() + "/tone.mp3";
  ASSERT_TRUE(testing_support::MakeToneMp3(tone, 1.5, -6.0));
  platform::CurrentAudio().PlayFile(tone);  // returns at once; the tone plays on
  ASSERT_TRUE(Eventually([&] { return Peak(*meter) > 0.3f; }, 3000ms));
  std::this_thread::sleep_for(200ms);
  EXPECT_NEAR(Peak(*meter), 0.49f, 0.04f);
  // The tone ends by itself, and the meter falls back to silence.
  EXPECT_TRUE(Eventually([&] { return Peak(*meter) == 0.0f; }, 5000ms));

  ASSERT_TRUE(server_->SetMute(true));
  EXPECT_TRUE(Eventually([&] { return meter->GetMute(muted) && muted; }, 2000ms));
  ASSERT_TRUE(server_->SetMute(false));
  EXPECT_TRUE(Eventually([&] { return meter->GetMute(muted) && !muted; }, 2000ms));
}

TEST_F(AudioServer, FilesThatDoNotDecodePlayNothing) {
  std::unique_ptr<platform::AudioMeter> meter = platform::CurrentAudio().OpenMeter();
  ASSERT_TRUE(meter);
  const std::string text = server_->Folder() + "/not-music.mp3";
  std::ofstream(text) << "plain text, not an MP3 stream\n";
  for (const std::string& path : {server_->Folder() + "/missing.mp3", text, server_->Folder()}) {
    platform::CurrentAudio().PlayFile(path);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Peak(*meter), 0.0f);
}

// Without a server the meter is refused at once and playback stays silent;
// a server that accepts the connection but never answers is given up on.
TEST(AudioWithoutServer, MissingOrHungServerNeverBlocks) {
  char folder[] = "/tmp/tlv-audio.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string socketPath = std::string(folder) + "/native";

  ::setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
  EXPECT_FALSE(platform::CurrentAudio().OpenMeter());
  platform::CurrentAudio().PlayFile(socketPath);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::CurrentAudio().OpenMeter());
  // A client's own protocol limit is 30 s; ours is a few seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  ::close(listener);
  ::unsetenv("PULSE_SERVER");
  ::unlink(socketPath.c_str());
  ::rmdir(folder);
}

}  // namespace
