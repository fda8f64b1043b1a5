#include "platform/ini.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace ini_detail {

#ifdef _WIN32
constexpr const char* kNativeLineEnd = "\r\n";
#else
constexpr const char* kNativeLineEnd = "\n";
#endif

enum class Kind { Section, Key, Other };

struct Line {
  Kind kind = Kind::Other;
  std::string raw;   // the line as it stands in the file, without its line end
  std::string name;  // trimmed section or key name
  std::string value; // text after "=", untrimmed (keys only)
};

struct Document {
  std::vector<Line> lines;
  const char* lineEnd = kNativeLineEnd;
};

}  // namespace ini_detail

namespace {

using ini_detail::Document;
using ini_detail::Kind;
using ini_detail::Line;
using ini_detail::kNativeLineEnd;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

Line ParseLine(std::string raw) {
  Line line;
  std::size_t start = 0;
  while (start < raw.size() && IsBlank(raw[start])) ++start;
  if (start < raw.size() && raw[start] == '[') {
    const std::size_t close = raw.rfind(']');
    if (close != std::string::npos && close > start) {
      line.kind = Kind::Section;
      line.name = Trim(raw.substr(start + 1, close - start - 1));
    }
  } else {
    const std::size_t eq = raw.find('=');
    if (eq != std::string::npos) {
      line.kind = Kind::Key;
      line.name = Trim(raw.substr(0, eq));
      line.value = raw.substr(eq + 1);
    }
  }
  line.raw = std::move(raw);
  return line;
}

Document Parse(const std::string& text) {
  Document doc;
  const std::size_t firstBreak = text.find_first_of("\r\n");
  if (firstBreak != std::string::npos) {
    if (text[firstBreak] == '\n') {
      doc.lineEnd = "\n";
    } else if (firstBreak + 1 < text.size() && text[firstBreak + 1] == '\n') {
      doc.lineEnd = "\r\n";
    }
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t br = text.find_first_of("\r\n", pos);
    if (br == std::string::npos) {
      doc.lines.push_back(ParseLine(text.substr(pos)));
      break;
    }
    doc.lines.push_back(ParseLine(text.substr(pos, br - pos)));
    pos = br + 1;
    if (text[br] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return doc;
}

// Loads the file. A missing file is an empty document; false when the file
// exists but cannot be read whole (or is a folder, or is too large).
bool Load(const std::string& path, Document& doc) {
  doc = Document();
  if (IsFolder(path)) return false;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return !FileExists(path);
  std::uint64_t size = 0;
  bool ok = GetFileSize64(file, size) && size <= IniFile::kMaxFileSize;
  std::string text;
  if (ok && size > 0) {
    text.resize(static_cast<std::size_t>(size));
    ok = std::fread(&text[0], 1, text.size(), file) == text.size();
  }
  std::fclose(file);
  if (!ok) return false;
  doc = Parse(text);
  return true;
}

// Rewrites the file in place. Truncating a file to zero before writing makes
// some file systems flush it at close, which costs milliseconds per write;
// overwriting and then cutting off the rest does not. What is there to cut
// is measured now: someone else may have changed the file since it was read.
bool Save(const std::string& path, const Document& doc, IniFile::Creation creation) {
  std::string text;
  for (const Line& line : doc.lines) {
    text += line.raw;
    text += doc.lineEnd;
  }
  std::FILE* file = OpenFile(path, "r+b");
  if (file == nullptr) {
    file = creation == IniFile::Creation::kOwnerOnly ? CreateOwnerOnlyFile(path) : OpenFile(path, "wb");
  }
  if (file == nullptr) return false;
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = (std::fflush(file) == 0) && ok;
  std::uint64_t size = 0;
  ok = GetFileSize64(file, size) && ok;
  // The open file, not its name: a name converts differently on its way
  // through another library than through the system's code page.
  if (ok && text.size() < size) ok = TruncateOpenFile(file, text.size());
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

std::size_t FindSection(const Document& doc, const std::string& name, std::size_t from = 0) {
  for (std::size_t i = from; i < doc.lines.size(); ++i) {
    if (doc.lines[i].kind == Kind::Section && SameName(doc.lines[i].name, name)) return i;
  }
  return kNone;
}

// One past the last line of the section whose header is at index header.
std::size_t SectionEnd(const Document& doc, std::size_t header) {
  std::size_t i = header + 1;
  while (i < doc.lines.size() && doc.lines[i].kind != Kind::Section) ++i;
  return i;
}

std::size_t FindKey(const Document& doc, std::size_t header, const std::string& key) {
  const std::size_t end = SectionEnd(doc, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (doc.lines[i].kind == Kind::Key && SameName(doc.lines[i].name, key)) return i;
  }
  return kNone;
}

bool HasLineBreakOrNul(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A section line ends at its last "]", so a name may hold "]" and still read
// back whole, as with the Windows profile functions.
bool StorableSection(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

bool StorableKey(const std::string& name) {
  return !name.empty() && !HasLineBreakOrNul(name) && name.find('=') == std::string::npos && name[0] != '[';
}

// The part of a value that the Windows profile functions read back: they
// skip its leading white space, line ends included, and write the rest as it
// is, so a reader stops at the first line end and what follows becomes lines
// of their own. Only that part is stored here, which keeps the value from
// adding lines to the file.
std::string FirstLine(const std::string& value) {
  std::size_t start = value.find_first_not_of(" \t\v\f\r\n");
  if (start == std::string::npos) start = value.size();
  // Leading blanks alone stay as they were written.
  if (value.find_first_of("\r\n") >= start) start = 0;
  const std::string rest = value.substr(start);
  return rest.substr(0, rest.find_first_of(std::string("\r\n\0", 3)));
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

struct IniFile::Held {
  bool loaded = false;
  bool readable = false;
  bool changed = false;
  Document doc;
};

IniFile::IniFile(std::string path, Writes writes, Creation creation)
    : path_(std::move(path)), creation_(creation), held_(writes == Writes::kOnUpdate ? std::make_unique<Held>() : nullptr) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

Document* IniFile::Acquire(std::unique_ptr<Document>& fresh) const {
  if (!held_) {
    fresh = std::make_unique<Document>();
    return Load(path_, *fresh) ? fresh.get() : nullptr;
  }
  if (!held_->loaded) {
    held_->readable = Load(path_, held_->doc);
    held_->loaded = true;
  }
  return held_->readable ? &held_->doc : nullptr;
}

bool IniFile::Store(Document& doc) {
  if (!held_) return Save(path_, doc, creation_);
  held_->changed = true;
  return true;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  std::unique_ptr<Document> fresh;
  const Document* doc = Acquire(fresh);
  if (doc == nullptr) return def;
  const std::size_t header = FindSection(*doc, Trim(section));
  if (header == kNone) return def;
  const std::size_t at = FindKey(*doc, header, Trim(key));
  if (at == kNone) return def;
  std::string value = Unquote(Trim(doc->lines[at].value));
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string sectionName = Trim(section);
  const std::string keyName = Trim(key);
  if (!StorableSection(sectionName) || !StorableKey(keyName)) return false;
  // The profile functions accept such a name but write a header that no
  // later read finds (it breaks over two lines). The write is accepted the
  // same way; storing nothing keeps the name from adding lines to the file.
  if (HasLineBreak(sectionName)) return true;

  std::unique_ptr<Document> fresh;
  Document* found = Acquire(fresh);
  if (found == nullptr) return false;
  Document& doc = *found;

  const std::string stored = FirstLine(value);
  Line entry = ParseLine(keyName + "=" + stored);
  const std::size_t header = FindSection(doc, sectionName);
  if (header == kNone) {
    if (!doc.lines.empty() && !Trim(doc.lines.back().raw).empty()) doc.lines.push_back(ParseLine(std::string()));
    doc.lines.push_back(ParseLine("[" + sectionName + "]"));
    doc.lines.push_back(std::move(entry));
  } else {
    const std::size_t at = FindKey(doc, header, keyName);
    if (at != kNone) {
      // Keep the key's spelling as it stands in the file.
      doc.lines[at] = ParseLine(doc.lines[at].name + "=" + stored);
    } else {
      std::size_t insertAt = header + 1;
      const std::size_t end = SectionEnd(doc, header);
      for (std::size_t i = header + 1; i < end; ++i) {
        if (doc.lines[i].kind == Kind::Key) insertAt = i + 1;
      }
      doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    }
  }
  return Store(doc);
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::EraseSection(const std::string& section) {
  std::unique_ptr<Document> fresh;
  Document* found = Acquire(fresh);
  if (found == nullptr) return false;
  Document& doc = *found;
  const std::string name = Trim(section);
  bool removed = false;
  for (std::size_t header = FindSection(doc, name); header != kNone; header = FindSection(doc, name, header)) {
    const std::size_t end = SectionEnd(doc, header);
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(header),
                    doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
    removed = true;
  }
  if (!removed) return true;
  // A section erased from the end leaves no blank separator behind.
  while (!doc.lines.empty() && Trim(doc.lines.back().raw).empty()) doc.lines.pop_back();
  return Store(doc);
}

bool IniFile::SectionExists(const std::string& section) const {
  std::unique_ptr<Document> fresh;
  const Document* doc = Acquire(fresh);
  if (doc == nullptr) return false;
  const std::size_t header = FindSection(*doc, Trim(section));
  if (header == kNone) return false;
  const std::size_t end = SectionEnd(*doc, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (doc->lines[i].kind == Kind::Key) return true;
  }
  return false;
}

bool IniFile::UpdateFile() {
  if (!held_ || !held_->changed) return true;
  if (!Save(path_, held_->doc, creation_)) return false;
  held_->changed = false;
  return true;
}

}  // namespace platform
