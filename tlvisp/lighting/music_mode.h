// Music-synchronised lighting: music.mp3 plays while a thread streams the
// loudness of the audio output to the controller.
#pragma once

// Starts playing music.mp3 from the program's folder; failures are silent.
void PlayMusicFile();

// The music thread: runs while RunOptions::MusicRunning is set. Returns 0
// after a normal end, 1 when the audio set-up failed.
int MusicMeterThread();
