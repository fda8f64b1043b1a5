#include "lighting/music_mode.h"

// Not built yet: plays nothing.
void PlayMusicFile() {}

// Not built yet: ends at once.
int MusicMeterThread() { return 0; }
