// A file's version block (unit Fileversion) and the running program's path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fixed part of a version block (VS_FIXEDFILEINFO), 52 bytes.
struct VsFixedFileInfo {
  std::uint32_t dwSignature = 0;
  std::uint32_t dwStrucVersion = 0;
  std::uint32_t dwFileVersionMS = 0;
  std::uint32_t dwFileVersionLS = 0;
  std::uint32_t dwProductVersionMS = 0;
  std::uint32_t dwProductVersionLS = 0;
  std::uint32_t dwFileFlagsMask = 0;
  std::uint32_t dwFileFlags = 0;
  std::uint32_t dwFileOS = 0;
  std::uint32_t dwFileType = 0;
  std::uint32_t dwFileSubtype = 0;
  std::uint32_t dwFileDateMS = 0;
  std::uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(VsFixedFileInfo) == 52, "fixed file information is 52 bytes");

class TFileVersion {
 public:
  // Reads the version block of the file at path (8-bit, system code page).
  // A file without a block, without the signature or without a translation
  // entry leaves the object not valid.
  explicit TFileVersion(const char* path);
  explicit TFileVersion(const std::string& path);
  // The same reading applied to a block already in memory (as the system
  // would return it for a file).
  static TFileVersion FromBlock(std::vector<std::uint8_t> block);
  virtual ~TFileVersion();

  bool IsValid() const { return valid_; }
  // Parts of the file version; 0 when not valid.
  std::uint16_t FileMajor() const;
  std::uint16_t FileMinor() const;
  std::uint16_t FileRelease() const;
  std::uint16_t FileBuild() const;

  const VsFixedFileInfo& Fixed() const { return fixed_; }
  const std::vector<std::uint8_t>& Data() const { return data_; }
  // The first translation entry (language, code page; 16 bits each) inside
  // Data(), or null; TranslationCount() entries of 4 bytes follow.
  const std::uint8_t* Translation() const;
  std::uint32_t TranslationCount() const { return translationCount_; }

 private:
  TFileVersion() = default;
  void Clear();
  void Load(std::vector<std::uint8_t> block);

  bool valid_ = false;
  std::vector<std::uint8_t> data_;
  VsFixedFileInfo fixed_{};
  std::size_t translationOffset_ = 0;  // kept as an offset so copies stay right
  std::uint32_t translationCount_ = 0;
};

// Full path of the running program ("" when the system cannot tell).
std::string GetProgramPath();
