// INI files with the semantics of the Windows profile functions, implemented
// the same way on every system so the files and their behaviour match.
//
// - Section and key names compare case-insensitively (ASCII); an existing
//   line keeps the spelling it was written with.
// - Writes::kAtOnce: every write lands in the file at once. Writes::kOnUpdate:
//   the file is read once, at first use; reads and writes use that copy and
//   UpdateFile writes it back when it changed. Either way the file ends up
//   with the same bytes.
// - A new key goes after the last key of its section, a new section at the
//   end of the file (after a blank line).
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
#include <memory>
#include <string>

namespace platform {

namespace ini_detail {
struct Document;
}

class IniFile {
 public:
  // Longest value a read returns.
  static constexpr std::size_t kMaxValueLength = 2047;
  // Files larger than this are not read, and not rewritten either.
  static constexpr std::uint64_t kMaxFileSize = 16u * 1024u * 1024u;

  enum class Writes { kAtOnce, kOnUpdate };
  // Who may use a file this object creates: as any new file of the user's,
  // or its owner alone.
  enum class Creation { kShared, kOwnerOnly };

  explicit IniFile(std::string path, Writes writes = Writes::kAtOnce, Creation creation = Creation::kShared);
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  const std::string& FileName() const { return path_; }

  // The value of key in section, or def when the file, the section or the key
  // is missing or the file cannot be read.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;

  // Sets key in section to value, creating the file, section or key as needed.
  // False when the file system refuses the write (kAtOnce; with kOnUpdate that
  // shows in UpdateFile), when the existing file cannot be read (it is left
  // alone rather than overwritten), or for a key that cannot be one (empty,
  // line breaks or NUL, "=", a leading "[") or an empty section name or one
  // holding NUL.
  // Text the Windows profile functions would store with line breaks reads
  // back the same way here, without adding lines to the file: a value is
  // stored up to its first line end (what they read back), and a section
  // name holding a line break is accepted and nothing stored (they write a
  // header that no read finds). A section name may hold "]".
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  // WriteString with the signed decimal text of value.
  bool WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

  // Removes every section of that name with all its lines. True when the
  // section is gone afterwards (also when it never existed); the file is only
  // rewritten when something was removed.
  bool EraseSection(const std::string& section);

  // True when the section holds at least one key.
  bool SectionExists(const std::string& section) const;

  // kOnUpdate: writes the held copy back when it changed since the last
  // update; false when the file system refuses. kAtOnce: nothing is left to
  // write, always true. Changes not written back by the end of the object's
  // life are dropped.
  bool UpdateFile();

 private:
  struct Held;
  // The document to work on: the held copy, or a fresh load into *fresh.
  // Null when the file cannot be read.
  ini_detail::Document* Acquire(std::unique_ptr<ini_detail::Document>& fresh) const;
  // Writes doc to the file (kAtOnce) or marks the held copy changed.
  bool Store(ini_detail::Document& doc);

  std::string path_;
  Creation creation_;
  mutable std::unique_ptr<Held> held_;  // kOnUpdate only
};

}  // namespace platform
