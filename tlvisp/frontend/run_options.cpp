#include "frontend/run_options.h"

RunOptions& GetRunOptions() {
  static RunOptions options;
  return options;
}
