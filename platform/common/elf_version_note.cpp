// Finds the version note in an ELF file through its section headers. The
// file is outside input: every offset and size is checked before use.
#include <cstdint>
#include <cstring>

#include "platform/version_block.h"

namespace platform {
namespace {

constexpr std::uint32_t kShtNote = 7;

class Fields {
 public:
  explicit Fields(bool bigEndian) : big_(bigEndian) {}
  std::uint64_t Get(const std::uint8_t* p, int bytes) const {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const int index = big_ ? i : bytes - 1 - i;
      v = (v << 8) | p[index];
    }
    return v;
  }

 private:
  bool big_;
};

struct Layout {
  bool is64;
  std::size_t headerSize, shoff, shentsize, shnum, shstrndx;  // offsets in the file header
  std::size_t minSectionEntry, shType, shOffset, shSize, shAlign;
  int addrBytes;
};

constexpr Layout kElf32{false, 52, 0x20, 0x2E, 0x30, 0x32, 40, 4, 16, 20, 32, 4};
constexpr Layout kElf64{true, 64, 0x28, 0x3A, 0x3C, 0x3E, 64, 4, 24, 32, 48, 8};

bool InFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

std::uint64_t AlignUp(std::uint64_t n, std::uint64_t a) { return (n + a - 1) / a * a; }

// Scans the notes of one section for ours.
bool ScanNotes(const ReadAtFunction& readAt, const Fields& f, std::uint64_t offset, std::uint64_t size,
               std::uint64_t align, std::vector<std::uint8_t>& block) {
  constexpr std::uint32_t kNameSize = sizeof(kVersionNoteName);  // with the terminator
  std::uint64_t pos = 0;
  while (size - pos >= 12) {
    std::uint8_t header[12];
    if (!readAt(offset + pos, header, sizeof header)) return false;
    const std::uint64_t namesz = f.Get(header, 4);
    const std::uint64_t descsz = f.Get(header + 4, 4);
    const std::uint64_t type = f.Get(header + 8, 4);
    // Offsets from the note's start, aligned as the ELF tools do it.
    const std::uint64_t nameAt = pos + 12;
    const std::uint64_t descAt = pos + AlignUp(12 + namesz, align);
    const std::uint64_t next = pos + AlignUp(AlignUp(12 + namesz, align) + descsz, align);
    if (descAt + descsz > size) return false;  // runs past the section
    if (namesz == kNameSize && type == kVersionNoteType && descsz > 0 && descsz <= kMaxVersionBlockSize) {
      char name[kNameSize];
      if (!readAt(offset + nameAt, name, kNameSize)) return false;
      if (std::memcmp(name, kVersionNoteName, kNameSize) == 0) {
        block.resize(static_cast<std::size_t>(descsz));
        if (readAt(offset + descAt, block.data(), block.size())) return true;
        block.clear();
        return false;
      }
    }
    if (next > size) break;
    pos = next;
  }
  return false;
}

}  // namespace

bool ExtractElfVersionNote(const ReadAtFunction& readAt, std::uint64_t fileSize, std::vector<std::uint8_t>& block) {
  block.clear();
  std::uint8_t header[64] = {};
  if (fileSize < 52 || !readAt(0, header, 52)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  if (header[4] != 1 && header[4] != 2) return false;
  if (header[5] != 1 && header[5] != 2) return false;
  const Layout& l = header[4] == 2 ? kElf64 : kElf32;
  const Fields f(header[5] == 2);
  if (l.is64 && (fileSize < 64 || !readAt(0, header, 64))) return false;

  const std::uint64_t shoff = f.Get(header + l.shoff, l.addrBytes);
  const std::uint64_t shentsize = f.Get(header + l.shentsize, 2);
  std::uint64_t shnum = f.Get(header + l.shnum, 2);
  if (shoff == 0 || shentsize < l.minSectionEntry) return false;
  if (!InFile(shoff, shentsize, fileSize)) return false;
  std::vector<std::uint8_t> entry(static_cast<std::size_t>(shentsize));
  if (shnum == 0) {
    // More sections than the header's field holds: the count is in entry 0.
    if (!readAt(shoff, entry.data(), entry.size())) return false;
    shnum = f.Get(entry.data() + l.shSize, l.addrBytes);
  }
  if (shnum == 0 || shnum > fileSize / shentsize || !InFile(shoff, shnum * shentsize, fileSize)) return false;

  for (std::uint64_t i = 0; i < shnum; ++i) {
    if (!readAt(shoff + i * shentsize, entry.data(), entry.size())) return false;
    if (f.Get(entry.data() + l.shType, 4) != kShtNote) continue;
    const std::uint64_t offset = f.Get(entry.data() + l.shOffset, l.addrBytes);
    const std::uint64_t size = f.Get(entry.data() + l.shSize, l.addrBytes);
    if (!InFile(offset, size, fileSize)) continue;
    const std::uint64_t align = f.Get(entry.data() + l.shAlign, l.addrBytes) == 8 ? 8 : 4;
    if (ScanNotes(readAt, f, offset, size, align, block)) return true;
  }
  block.clear();
  return false;
}

bool ExtractElfVersionNote(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& block) {
  const ReadAtFunction readAt = [data, size](std::uint64_t offset, void* buffer, std::size_t count) {
    if (!InFile(offset, count, size)) return false;
    if (count != 0) std::memcpy(buffer, data + offset, count);
    return true;
  };
  return ExtractElfVersionNote(readAt, size, block);
}

}  // namespace platform
