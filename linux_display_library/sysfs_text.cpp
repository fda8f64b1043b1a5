#include "sysfs_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace linuxadl {

FileText ReadBounded(const std::string& path, std::size_t limit) {
  FileText result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.failure = errno == ENOENT || errno == ENOTDIR ? ReadFailure::Missing
                     : errno == ENXIO || errno == ENODEV  ? ReadFailure::NotRegular
                                                          : ReadFailure::Unreadable;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.failure = ReadFailure::NotRegular;
    return result;
  }
  result.ownerUid = st.st_uid;
  result.mode = st.st_mode;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.failure = errno == EPERM || errno == EBUSY || errno == EAGAIN ? ReadFailure::Refused
                                                                          : ReadFailure::Unreadable;
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      ::close(fd);
      result.failure = ReadFailure::TooLarge;
      return result;
    }
  }
  ::close(fd);
  result.text = std::move(text);
  return result;
}

std::optional<std::string> ReadAttribute(const std::string& path) {
  return ReadBounded(path, kMaxAttributeBytes).text;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

bool AllDigits(const std::string& s, bool hex) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && letter)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> ParseDecimal(const std::string& text) {
  std::string s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (!AllDigits(s, false)) return std::nullopt;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(s.c_str(), nullptr, 10);
  if (errno == ERANGE || magnitude > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

std::optional<std::uint64_t> ParseHex(const std::string& text) {
  std::string s = Trim(text);
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  if (!AllDigits(s, true)) return std::nullopt;
  errno = 0;
  const unsigned long long value = std::strtoull(s.c_str(), nullptr, 16);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::optional<std::int64_t> ReadDecimal(const std::string& path) {
  const std::optional<std::string> text = ReadAttribute(path);
  return text ? ParseDecimal(*text) : std::nullopt;
}

std::optional<std::uint64_t> ReadHex(const std::string& path) {
  const std::optional<std::string> text = ReadAttribute(path);
  return text ? ParseHex(*text) : std::nullopt;
}

int ClampToInt(std::int64_t value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace linuxadl
