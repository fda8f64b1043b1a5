// What a replay gives back that no device answers: the calendar seconds and
// process IDs the recorded run read (they seed the LED tests' grid), from
// TLVISP_REPLAY_EPOCH and TLVISP_REPLAY_PID, each a comma-separated list
// given out in order, then the system's own values.
//
// Only builds made for replay read them (TLV_REPLAY_INPUTS: the test builds).
// In any other build InstallReplayInputs does nothing, so no environment can
// fix the grid of a shipped program in advance.
#pragma once

namespace platform {

// Installs the given-back values for the rest of the process; a malformed
// list is ignored with one line on standard error.
void InstallReplayInputs();

}  // namespace platform
