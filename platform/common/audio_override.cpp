#include "platform/audio.h"

namespace platform {

Audio& SystemAudio();  // the backend's implementation

namespace {
Audio* g_override = nullptr;
}

Audio& CurrentAudio() { return g_override ? *g_override : SystemAudio(); }

ScopedAudioOverride::ScopedAudioOverride(Audio& audio) : previous_(g_override) { g_override = &audio; }

ScopedAudioOverride::~ScopedAudioOverride() { g_override = previous_; }

}  // namespace platform
