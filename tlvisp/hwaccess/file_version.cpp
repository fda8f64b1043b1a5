#include "hwaccess/file_version.h"

#include <utility>

#include "platform/files.h"
#include "platform/version_block.h"

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

TFileVersion::TFileVersion(const char* path) {
  Clear();
  if (path == nullptr || *path == '\0') return;
  std::vector<std::uint8_t> block;
  if (!platform::ReadVersionBlock(path, block) || block.empty()) return;
  Load(std::move(block));
}

TFileVersion::TFileVersion(const std::string& path) : TFileVersion(path.c_str()) {}

TFileVersion TFileVersion::FromBlock(std::vector<std::uint8_t> block) {
  TFileVersion version;
  if (!block.empty()) version.Load(std::move(block));
  return version;
}

TFileVersion::~TFileVersion() = default;

void TFileVersion::Clear() {
  valid_ = false;
  data_.clear();
  data_.shrink_to_fit();
  fixed_ = VsFixedFileInfo{};
  translationOffset_ = 0;
  translationCount_ = 0;
}

void TFileVersion::Load(std::vector<std::uint8_t> block) {
  Clear();
  data_ = std::move(block);
  const std::uint8_t* value = nullptr;
  std::uint32_t length = 0;
  if (platform::QueryVersionValue(data_.data(), data_.size(), "\\", &value, &length) &&
      length >= platform::kFixedFileInfoSize) {
    std::uint32_t* fields[] = {&fixed_.dwSignature,        &fixed_.dwStrucVersion,   &fixed_.dwFileVersionMS,
                               &fixed_.dwFileVersionLS,    &fixed_.dwProductVersionMS, &fixed_.dwProductVersionLS,
                               &fixed_.dwFileFlagsMask,    &fixed_.dwFileFlags,      &fixed_.dwFileOS,
                               &fixed_.dwFileType,         &fixed_.dwFileSubtype,    &fixed_.dwFileDateMS,
                               &fixed_.dwFileDateLS};
    for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = ReadLe32(value + 4 * i);
    valid_ = fixed_.dwSignature == platform::kFixedFileInfoSignature;
  }
  if (platform::QueryVersionValue(data_.data(), data_.size(), "\\VarFileInfo\\Translation", &value, &length)) {
    translationOffset_ = static_cast<std::size_t>(value - data_.data());
    translationCount_ = length / 4;
  }
  // No signature or no translation: the file counts as having no version.
  if (!valid_ || translationCount_ == 0) Clear();
}

const std::uint8_t* TFileVersion::Translation() const {
  return translationCount_ == 0 ? nullptr : data_.data() + translationOffset_;
}

std::uint16_t TFileVersion::FileMajor() const {
  return valid_ ? static_cast<std::uint16_t>(fixed_.dwFileVersionMS >> 16) : 0;
}
std::uint16_t TFileVersion::FileMinor() const {
  return valid_ ? static_cast<std::uint16_t>(fixed_.dwFileVersionMS & 0xFFFF) : 0;
}
std::uint16_t TFileVersion::FileRelease() const {
  return valid_ ? static_cast<std::uint16_t>(fixed_.dwFileVersionLS >> 16) : 0;
}
std::uint16_t TFileVersion::FileBuild() const {
  return valid_ ? static_cast<std::uint16_t>(fixed_.dwFileVersionLS & 0xFFFF) : 0;
}

std::string GetProgramPath() { return platform::GetProgramPath(); }
