#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sync.h"

namespace platform {

namespace {
// File names are limited to 255 bytes; leave room for prefix and suffix.
constexpr std::size_t kMaxMangled = 200;
constexpr std::size_t kHashChars = 16;
}  // namespace

std::string MangleSyncObjectName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    out.push_back(keep ? ch : '_');
  }
  if (out.size() > kMaxMangled) {
    // FNV-1a over the original name keeps long names that share a prefix apart.
    std::uint64_t hash = 14695981039346656037ULL;
    for (char ch : name) {
      hash ^= static_cast<unsigned char>(ch);
      hash *= 1099511628211ULL;
    }
    char hex[kHashChars + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    out.resize(kMaxMangled - kHashChars - 1);
    out += '-';
    out += hex;
  }
  return out;
}

}  // namespace platform
