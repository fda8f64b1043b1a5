#include "controller/controller_options.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace sim {

bool ParseOptionNumber(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || v > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool ApplyControllerOption(const std::string& option, ControllerSettings& s, Faults& f) {
  if (option == "silent") {
    f.silence = kAlways;
    return true;
  }
  const std::size_t eq = option.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = option.substr(0, eq);
  const std::string value = option.substr(eq + 1);
  const std::map<std::string, std::uint32_t*> values = {
      {"fw", &s.firmwareVersion}, {"release", &s.firmwareRelease}, {"hw", &s.hardwareVersion},
      {"feature", &s.firmwareFeature}, {"devid", &s.deviceId}, {"flash", &s.flashMode},
      {"config0", &s.config0}, {"config1", &s.config1}, {"ldrom", &s.ldromState},
      {"aprom", &s.apromState}, {"delay", &f.delayMs}, {"shortbytes", &f.shortReplyBytes},
  };
  const std::map<std::string, std::uint32_t*> counts = {
      {"silence", &f.silence}, {"stale", &f.staleChecksum}, {"wrongnum", &f.wrongPacketNumber},
      {"short", &f.shortReply}, {"leadin", &f.staleLeadIn}, {"disappear", &f.disappearAfter},
  };
  if (auto v = values.find(name); v != values.end()) return ParseOptionNumber(value, *v->second);
  if (auto c = counts.find(name); c != counts.end()) {
    if (value == "always") {
      *c->second = kAlways;
      return true;
    }
    return ParseOptionNumber(value, *c->second);
  }
  return false;
}

}  // namespace sim
