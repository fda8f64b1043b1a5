// Music-synchronised lighting: music.mp3 plays while a thread streams the
// loudness of the audio output to the controller.
#pragma once

#include <atomic>
#include <cstdint>

// Starts playing music.mp3 from the program's folder and returns at once;
// failures are silent.
void PlayMusicFile();

// The music thread: every cycle (10 ms plus one report exchange) while
// running is set, sends the output's loudness, 0..100, to the controller;
// nothing while the output is muted. Returns 0 after a normal end, 1 when
// the audio set-up failed.
int MusicMeterThread(const std::atomic<std::uint8_t>& running);
