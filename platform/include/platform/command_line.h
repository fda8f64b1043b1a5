// The process's command line as one text.
#pragma once

#include <string>

namespace platform {

// Windows: the command line exactly as the system reports it. Elsewhere there
// is none: argv joined with blanks, arguments with blanks in double quotes.
std::string GetProcessCommandLine(int argc, char** argv);

}  // namespace platform
