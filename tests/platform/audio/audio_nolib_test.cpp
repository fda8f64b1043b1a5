// Runs with libpulse.so.0 and libmpg123.so.0 resolved to a library without
// their entry points (LD_LIBRARY_PATH, set by CTest): with a working audio
// server there, the backend still reports no audio and plays nothing,
// rather than calling into what it could not find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/audio.h"
#include "pulse_server.h"

namespace {

TEST(AudioWithoutLibraries, ServerUpButLibrariesUnusable) {
  // The loader took the search path in at start; the server and the encoder
  // started below need the real libraries.
  ::unsetenv("LD_LIBRARY_PATH");
  testing_support::PulseServer server(TLV_AUDIO_TEST_DIR);
  ASSERT_TRUE(server.Start()) << "audio server did not start; see " << server.Folder() << "/server.log";
  ::setenv("PULSE_SERVER", server.ServerString().c_str(), 1);
  const std::string tone = server.Folder() + "/tone.mp3";
  ASSERT_TRUE(testing_support::MakeToneMp3(tone, 0.5, -6.0));

  EXPECT_FALSE(platform::CurrentAudio().OpenMeter());
  platform::CurrentAudio().PlayFile(tone);
  EXPECT_FALSE(platform::CurrentAudio().OpenMeter());
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
