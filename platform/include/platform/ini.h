// INI files with the semantics of the Windows profile functions, implemented
// the same way on every system so the files and their behaviour match.
//
// - Section and key names compare case-insensitively (ASCII); an existing
//   line keeps the spelling it was written with.
// - Every write lands in the file at once. A new key goes after the last key
//   of its section, a new section at the end of the file (after a blank line).
// - Read values are trimmed of blanks, a pair of surrounding quotes ('' or "")
//   is removed, and the result is cut to kMaxValueLength characters.
// - Lines that are neither a section nor a key are kept as they are.
// - Either line end is read; a rewritten file keeps the line end it had, a new
//   file gets the system's own (CRLF on Windows, LF elsewhere).
// - Text is 8-bit and passed through unchanged.
//
// Integers are stored as decimal text. They are read as text and converted by
// the caller, so the program's own number syntax applies everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class IniFile {
 public:
  // Longest value a read returns.
  static constexpr std::size_t kMaxValueLength = 2047;
  // Files larger than this are not read, and not rewritten either.
  static constexpr std::uint64_t kMaxFileSize = 16u * 1024u * 1024u;

  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }

  // The value of key in section, or def when the file, the section or the key
  // is missing or the file cannot be read.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;

  // Sets key in section to value, creating the file, section or key as needed.
  // False when the file system refuses the write, when the existing file cannot
  // be read (it is left alone rather than overwritten), or when a name or the
  // value cannot be stored as one line (empty names, line breaks or NUL, "="
  // in a key, "]" in a section, a key starting with "[").
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  // WriteString with the signed decimal text of value.
  bool WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

  // Removes every section of that name with all its lines. True when the
  // section is gone afterwards (also when it never existed); the file is only
  // rewritten when something was removed.
  bool EraseSection(const std::string& section);

  // True when the section holds at least one key.
  bool SectionExists(const std::string& section) const;

  // Writes are not buffered, so there is nothing left to write; kept so
  // callers can mark the end of a group of writes. Always true.
  bool UpdateFile();

 private:
  std::string path_;
};

}  // namespace platform
