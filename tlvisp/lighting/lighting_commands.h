// Lighting commands sent to the controller as raw USB reports.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the buffer a report is built in: the 65-byte report and one spare.
inline constexpr std::size_t kLightReportBufferSize = 66;
// Length handed on with a lighting report; the exchange always sends 65 bytes.
inline constexpr int kLightingReportLength = 11;

// Hands one report (at least 65 bytes, report ID first) to the process's
// command layer and discards the reply. False when there is no command layer;
// otherwise true, whatever the exchange did.
bool SendLightReport(const std::uint8_t* report, int length);

// Sends the lighting reports for one request: one report for all zones when
// allZones is not 0, else one for each of the eight zones, 0..7. Always true.
bool SetLightingMode(std::uint8_t mode, const std::uint8_t colour[3], std::uint8_t param, std::uint8_t allZones);
