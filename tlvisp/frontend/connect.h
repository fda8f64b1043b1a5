// The connect step and the information report: the front end's two uses of
// the ISP command layer, plus the process's single command-layer object.
#pragma once

#include <memory>
#include <string>

#include "frontend/run_options.h"

// Replaces IspCommand() by a fresh object, selects the transport of
// options.InterfaceIndex and, for USB, opens the device. For the GPU I2C
// interfaces it sets adapterName to the current card's name when there is
// one. True when a run mode may use the controller.
bool ConnectController(RunOptions& options, std::string& adapterName);

// Prints the run's configuration and the controller's current state read
// with ISP requests through IspCommand().
void PrintInformationReport(const RunOptions& options, const std::string& adapterName);
