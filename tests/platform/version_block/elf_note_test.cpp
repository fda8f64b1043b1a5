// The ELF reader against small hand-made ELF images: every flavour, and
// the damaged forms a reader of outside files must survive.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hwaccess/file_version.h"
#include "platform/version_block.h"

namespace {

struct Note {
  std::string name;  // written with its terminator
  std::uint32_t type;
  std::vector<std::uint8_t> desc;
};

struct Elf {
  bool is64 = true;
  bool big = false;
  std::vector<std::uint8_t> bytes;
  std::size_t noteSectionEntry = 0;  // offset of the note section's header
  std::size_t lastNote = 0;          // offset of the last note's header

  int Addr() const { return is64 ? 8 : 4; }
  std::size_t ShOffField() const { return is64 ? 0x28 : 0x20; }
  std::size_t ShEntSizeField() const { return is64 ? 0x3A : 0x2E; }
  std::size_t ShNumField() const { return is64 ? 0x3C : 0x30; }
  std::size_t SectionOffsetField() const { return is64 ? 24 : 16; }
  std::size_t SectionSizeField() const { return is64 ? 32 : 20; }
  std::size_t EntrySize() const { return is64 ? 64 : 40; }

  void Put(std::size_t at, std::uint64_t value, int width) {
    if (bytes.size() < at + width) bytes.resize(at + width);
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (big ? width - 1 - i : i);
      bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
  }
};

std::size_t Align(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

Elf MakeElf(bool is64, bool big, const std::vector<Note>& notes, std::size_t align = 4) {
  Elf e;
  e.is64 = is64;
  e.big = big;
  const std::size_t header = is64 ? 64 : 52;
  e.bytes.assign(header, 0);
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', static_cast<std::uint8_t>(is64 ? 2 : 1),
                                static_cast<std::uint8_t>(big ? 2 : 1), 1};
  std::copy(std::begin(ident), std::end(ident), e.bytes.begin());
  const std::size_t notesAt = Align(header, 8);
  e.bytes.resize(notesAt);
  for (const Note& n : notes) {
    e.lastNote = e.bytes.size();
    e.Put(e.bytes.size(), n.name.size() + 1, 4);
    e.Put(e.bytes.size(), n.desc.size(), 4);
    e.Put(e.bytes.size(), n.type, 4);
    e.bytes.insert(e.bytes.end(), n.name.begin(), n.name.end());
    e.bytes.resize(Align(e.bytes.size() + 1, align));
    e.bytes.insert(e.bytes.end(), n.desc.begin(), n.desc.end());
    e.bytes.resize(Align(e.bytes.size(), align));
  }
  const std::size_t notesSize = e.bytes.size() - notesAt;
  const std::size_t table = Align(e.bytes.size(), 8);
  e.bytes.resize(table + 3 * e.EntrySize());
  // Entry 0 is empty; entry 1 a data section; entry 2 the notes.
  e.Put(table + e.EntrySize() + 4, 1, 4);
  e.noteSectionEntry = table + 2 * e.EntrySize();
  e.Put(e.noteSectionEntry + 4, 7, 4);
  e.Put(e.noteSectionEntry + e.SectionOffsetField(), notesAt, e.Addr());
  e.Put(e.noteSectionEntry + e.SectionSizeField(), notesSize, e.Addr());
  e.Put(e.noteSectionEntry + (is64 ? 48 : 32), align, e.Addr());
  e.Put(e.ShOffField(), table, e.Addr());
  e.Put(e.ShEntSizeField(), e.EntrySize(), 2);
  e.Put(e.ShNumField(), 3, 2);
  return e;
}

std::vector<std::uint8_t> VersionBlock() {
  platform::VersionBlockFields f;
  f.major = 1;
  f.minor = 2;
  f.release = 3;
  f.build = 4;
  return platform::BuildVersionBlockVector(f);
}

Note VersionNote() { return {"TlvVersion", platform::kVersionNoteType, VersionBlock()}; }

bool Extract(const Elf& e, std::vector<std::uint8_t>& block) {
  return platform::ExtractElfVersionNote(e.bytes.data(), e.bytes.size(), block);
}

TEST(ElfVersionNoteTest, FoundInEveryElfFlavourAmongOtherNotes) {
  const std::vector<Note> notes = {
      {"GNU", 1, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
      {"TlvVersion", 2, {9, 9, 9, 9}},  // our name, another type
      {"TlvVersioN", 1, {9, 9, 9, 9}},  // another name, our type
      VersionNote(),
  };
  for (const bool is64 : {false, true}) {
    for (const bool big : {false, true}) {
      for (const std::size_t align : {std::size_t{4}, std::size_t{8}}) {
        SCOPED_TRACE(testing::Message() << "64-bit " << is64 << ", big-endian " << big << ", align " << align);
        std::vector<std::uint8_t> block;
        ASSERT_TRUE(Extract(MakeElf(is64, big, notes, align), block));
        EXPECT_EQ(block, VersionBlock());
        const TFileVersion v = TFileVersion::FromBlock(block);
        EXPECT_EQ(v.FileBuild(), 4);
      }
    }
  }
}

TEST(ElfVersionNoteTest, SectionCountBeyondTheHeaderField) {
  Elf e = MakeElf(true, false, {VersionNote()});
  const std::size_t table = e.bytes.size() - 3 * e.EntrySize();
  e.Put(e.ShNumField(), 0, 2);
  e.Put(table + e.SectionSizeField(), 3, e.Addr());  // the count lives in entry 0
  std::vector<std::uint8_t> block;
  EXPECT_TRUE(Extract(e, block));
}

TEST(ElfVersionNoteTest, DamagedFilesGiveNoBlock) {
  struct Damage {
    const char* what;
    std::function<void(Elf&)> apply;
  };
  const std::size_t kNoteDescSize = 4, kNoteNameSize = 0;
  const Damage damages[] = {
      {"not ELF", [](Elf& e) { e.bytes[1] = 'X'; }},
      {"unknown class", [](Elf& e) { e.bytes[4] = 3; }},
      {"unknown byte order", [](Elf& e) { e.bytes[5] = 0; }},
      {"no section table", [](Elf& e) { e.Put(e.ShOffField(), 0, e.Addr()); }},
      {"section table past the end", [](Elf& e) { e.Put(e.ShOffField(), e.bytes.size() + 8, e.Addr()); }},
      {"section table offset wraps", [](Elf& e) { e.Put(e.ShOffField(), ~std::uint64_t{0} - 8, e.Addr()); }},
      {"section entries too small", [](Elf& e) { e.Put(e.ShEntSizeField(), 16, 2); }},
      {"too many sections", [](Elf& e) { e.Put(e.ShNumField(), 0xFFFF, 2); }},
      {"extended count too large",
       [](Elf& e) {
         e.Put(e.ShNumField(), 0, 2);
         e.Put(e.bytes.size() - 3 * e.EntrySize() + e.SectionSizeField(), ~std::uint64_t{0} >> 8, e.Addr());
       }},
      {"notes past the end",
       [](Elf& e) { e.Put(e.noteSectionEntry + e.SectionOffsetField(), e.bytes.size(), e.Addr()); }},
      {"notes longer than the file",
       [](Elf& e) { e.Put(e.noteSectionEntry + e.SectionSizeField(), ~std::uint64_t{0} - 4, e.Addr()); }},
      {"name size huge", [=](Elf& e) { e.Put(e.lastNote + kNoteNameSize, 0xFFFFFFFF, 4); }},
      {"descriptor size huge", [=](Elf& e) { e.Put(e.lastNote + kNoteDescSize, 0xFFFFFFF0, 4); }},
      {"descriptor runs past its section", [=](Elf& e) { e.Put(e.lastNote + kNoteDescSize, 0x10000, 4); }},
      {"empty descriptor", [=](Elf& e) { e.Put(e.lastNote + kNoteDescSize, 0, 4); }},
      {"other note type", [](Elf& e) { e.Put(e.lastNote + 8, 2, 4); }},
      {"other note name", [](Elf& e) { e.bytes[e.lastNote + 12] = 't'; }},
      {"not a note section", [](Elf& e) { e.Put(e.noteSectionEntry + 4, 1, 4); }},
  };
  for (const bool is64 : {false, true}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(testing::Message() << d.what << ", 64-bit " << is64);
      Elf e = MakeElf(is64, false, {VersionNote()});
      d.apply(e);
      std::vector<std::uint8_t> block{1};
      EXPECT_FALSE(Extract(e, block));
      EXPECT_TRUE(block.empty());
    }
  }
}

TEST(ElfVersionNoteTest, EveryTruncationGivesNoBlock) {
  const Elf whole = MakeElf(true, false, {VersionNote()});
  for (std::size_t n = 0; n < whole.bytes.size(); ++n) {
    std::vector<std::uint8_t> block;
    EXPECT_FALSE(platform::ExtractElfVersionNote(whole.bytes.data(), n, block)) << n;
  }
}

TEST(ElfVersionNoteTest, OversizedBlockIsRefused) {
  Note big = VersionNote();
  big.desc.resize(platform::kMaxVersionBlockSize + 1);
  std::vector<std::uint8_t> block;
  EXPECT_FALSE(Extract(MakeElf(true, false, {big}), block));
}

}  // namespace
