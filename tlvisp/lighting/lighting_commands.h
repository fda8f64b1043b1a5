// Lighting commands sent to the controller as raw USB reports.
#pragma once

#include <cstdint>

// Sends the lighting reports for one request; true once they were handed on.
bool SetLightingMode(std::uint8_t mode, const std::uint8_t colour[3], std::uint8_t param, std::uint8_t allZones);
