// Whether the file system tells names apart by case.
#pragma once

namespace platform {

#ifdef _WIN32
inline constexpr bool kFileNamesCaseSensitive = false;
#else
inline constexpr bool kFileNamesCaseSensitive = true;
#endif

}  // namespace platform
