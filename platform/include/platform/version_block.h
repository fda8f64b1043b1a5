// File version blocks: the Windows VS_VERSIONINFO structure (UTF-16 keys,
// a VS_FIXEDFILEINFO as the root's value, StringFileInfo and VarFileInfo
// children).
//
// Windows programs carry it as their version resource. Linux programs carry
// the same bytes as the descriptor of an ELF note named "TlvVersion"
// (type kVersionNoteType) in the section ".note.tlv.version"; the build
// generates both from one description (cmake/VersionInfo.cmake).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr std::size_t kFixedFileInfoSize = 52;
inline constexpr char kVersionNoteName[] = "TlvVersion";
inline constexpr std::uint32_t kVersionNoteType = 1;
// A block's length is a 16-bit field.
inline constexpr std::size_t kMaxVersionBlockSize = 0xFFFF;

// Reads the version block of a program file: on Windows what
// GetFileVersionInfoA returns, on Linux the version note of an ELF file.
// False, with block empty, when the file has none or cannot be read.
bool ReadVersionBlock(const std::string& path, std::vector<std::uint8_t>& block);

// Looks a value up in a block the way VerQueryValue does. subBlock is "\\"
// for the fixed file information, or a path of keys such as
// "\\VarFileInfo\\Translation" or "\\StringFileInfo\\040904B0\\ProductName"
// (keys compare without regard to ASCII case). On success *value points
// into block and *length is the value's size in bytes. Every offset is
// checked against size: a damaged block gives false, never a read outside.
bool QueryVersionValue(const std::uint8_t* block, std::size_t size, const std::string& subBlock,
                       const std::uint8_t** value, std::uint32_t* length);

// A text value (e.g. "\\StringFileInfo\\040904B0\\CompanyName") as 8-bit
// text; characters outside ASCII become '?'. False when absent.
bool QueryVersionString(const std::uint8_t* block, std::size_t size, const std::string& subBlock,
                        std::string& text);

// Random access to a file's bytes for the ELF reader: copies size bytes at
// offset into buffer, false when they are not all there.
using ReadAtFunction = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

// Finds the version note in an ELF file (32 or 64 bit, either byte order)
// of fileSize bytes through its section headers and copies its descriptor
// into block. False for anything that is not a well-formed ELF file with
// that note.
bool ExtractElfVersionNote(const ReadAtFunction& readAt, std::uint64_t fileSize, std::vector<std::uint8_t>& block);
bool ExtractElfVersionNote(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& block);

// ---------------------------------------------------------------------------
// Making blocks: used at build time for the Linux note and by tests.

struct VersionBlockFields {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t release = 0;
  std::uint16_t build = 0;
  const char* fileDescription = "";
  const char* originalFilename = "";
  const char* companyName = "Talvik";
  const char* productName = "TlvISP";
  // For test blocks: a wrong signature, or no translation table.
  std::uint32_t signature = kFixedFileInfoSignature;
  bool withTranslation = true;
};

// Room for a block of this system's few strings; a larger one sets overflow.
inline constexpr std::size_t kBuiltVersionBlockCapacity = 2048;

struct BuiltVersionBlock {
  std::array<std::uint8_t, kBuiltVersionBlockCapacity> bytes{};
  std::size_t size = 0;
  bool overflow = false;
};

namespace version_block_detail {

class Writer {
 public:
  constexpr void U8(std::uint8_t v) {
    if (out_.size >= out_.bytes.size()) {
      out_.overflow = true;
      return;
    }
    out_.bytes[out_.size++] = v;
  }
  constexpr void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v & 0xFF));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  constexpr void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v & 0xFFFF));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  constexpr void Align4() {
    while (out_.size % 4 != 0 && !out_.overflow) U8(0);
  }
  // UTF-16 of ASCII text, with its terminator.
  constexpr void Text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) U16(static_cast<unsigned char>(*p));
    U16(0);
  }
  // Starts a node (aligned); returns its offset for End.
  constexpr std::size_t Begin(const char* key, std::uint16_t valueLength, std::uint16_t type) {
    Align4();
    const std::size_t start = out_.size;
    U16(0);
    U16(valueLength);
    U16(type);
    Text(key);
    Align4();
    return start;
  }
  // Writes the node's length: everything from start up to here.
  constexpr void End(std::size_t start) {
    if (out_.overflow) return;
    const std::size_t length = out_.size - start;
    out_.bytes[start] = static_cast<std::uint8_t>(length & 0xFF);
    out_.bytes[start + 1] = static_cast<std::uint8_t>(length >> 8);
  }
  constexpr void StringValue(const char* key, const char* value) {
    std::size_t chars = 1;
    for (const char* p = value; *p != '\0'; ++p) ++chars;
    const std::size_t start = Begin(key, static_cast<std::uint16_t>(chars), 1);
    Text(value);
    End(start);
  }
  constexpr BuiltVersionBlock Take() const { return out_; }

 private:
  BuiltVersionBlock out_{};
};

// "1.0.3.0" for the FileVersion string, without a library call.
struct VersionText {
  char text[24] = {};
};

constexpr VersionText FormatVersion(const VersionBlockFields& f) {
  VersionText out{};
  std::size_t pos = 0;
  const std::uint16_t parts[4] = {f.major, f.minor, f.release, f.build};
  for (int i = 0; i < 4; ++i) {
    char digits[5] = {};
    int n = 0;
    std::uint16_t v = parts[i];
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v = static_cast<std::uint16_t>(v / 10);
    } while (v != 0);
    while (n > 0) out.text[pos++] = digits[--n];
    if (i < 3) out.text[pos++] = '.';
  }
  return out;
}

}  // namespace version_block_detail

// The block for the given fields, laid out as the Windows resource compiler
// lays out a VERSIONINFO with one string table "040904B0" and the
// translation 0x0409/1200.
constexpr BuiltVersionBlock BuildVersionBlock(const VersionBlockFields& f) {
  version_block_detail::Writer w;
  const std::size_t root = w.Begin("VS_VERSION_INFO", static_cast<std::uint16_t>(kFixedFileInfoSize), 0);
  const std::uint32_t fileMs = (static_cast<std::uint32_t>(f.major) << 16) | f.minor;
  const std::uint32_t fileLs = (static_cast<std::uint32_t>(f.release) << 16) | f.build;
  w.U32(f.signature);
  w.U32(0x00010000);  // structure version
  w.U32(fileMs);
  w.U32(fileLs);
  w.U32(fileMs);  // product version
  w.U32(fileLs);
  w.U32(0x3F);     // flags mask
  w.U32(0);        // flags
  w.U32(0x40004);  // VOS_NT_WINDOWS32
  w.U32(1);        // VFT_APP
  w.U32(0);        // subtype
  w.U32(0);        // date
  w.U32(0);
  const auto version = version_block_detail::FormatVersion(f);
  const std::size_t sfi = w.Begin("StringFileInfo", 0, 1);
  const std::size_t table = w.Begin("040904B0", 0, 1);
  w.StringValue("CompanyName", f.companyName);
  w.StringValue("FileDescription", f.fileDescription);
  w.StringValue("FileVersion", version.text);
  w.StringValue("InternalName", f.productName);
  w.StringValue("OriginalFilename", f.originalFilename);
  w.StringValue("ProductName", f.productName);
  w.StringValue("ProductVersion", version.text);
  w.End(table);
  w.End(sfi);
  if (f.withTranslation) {
    const std::size_t vfi = w.Begin("VarFileInfo", 0, 1);
    const std::size_t var = w.Begin("Translation", 4, 0);
    w.U16(0x0409);
    w.U16(1200);
    w.End(var);
    w.End(vfi);
  }
  w.End(root);
  return w.Take();
}

inline std::vector<std::uint8_t> BuildVersionBlockVector(const VersionBlockFields& fields) {
  const BuiltVersionBlock built = BuildVersionBlock(fields);
  if (built.overflow) return {};
  return std::vector<std::uint8_t>(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(built.size));
}

}  // namespace platform
