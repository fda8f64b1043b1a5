// The version block walker, shared by both backends and by in-memory blocks.
// Node layout: u16 length, u16 value length, u16 type (1 = text), the key in
// UTF-16 with terminator, padding to 4, the value, padding to 4, children.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/version_block.h"

namespace platform {
namespace {

struct Node {
  std::size_t begin = 0;  // offset of the node
  std::size_t end = 0;    // one past its last byte
  std::size_t keyBegin = 0;
  std::size_t keyChars = 0;  // without the terminator
  std::size_t valueBegin = 0;
  std::size_t valueBytes = 0;
  std::size_t childrenBegin = 0;
};

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::size_t Align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// Parses the node at offset within [offset, limit); false when damaged.
bool ParseNode(const std::uint8_t* block, std::size_t offset, std::size_t limit, Node& node) {
  if (offset > limit || limit - offset < 6) return false;
  const std::size_t length = Read16(block + offset);
  if (length < 6 || length > limit - offset) return false;
  node.begin = offset;
  node.end = offset + length;
  const std::size_t valueLength = Read16(block + offset + 2);
  const bool text = Read16(block + offset + 4) == 1;
  node.keyBegin = offset + 6;
  std::size_t p = node.keyBegin;
  for (;;) {
    if (node.end - p < 2) return false;  // key not terminated inside the node
    if (Read16(block + p) == 0) break;
    p += 2;
  }
  node.keyChars = (p - node.keyBegin) / 2;
  node.valueBegin = Align4(p + 2);
  if (node.valueBegin > node.end) node.valueBegin = node.end;
  const std::size_t room = node.end - node.valueBegin;
  if (text) {
    // Text lengths count UTF-16 characters; some tools store bytes, so
    // never let a text value run past its node.
    node.valueBytes = valueLength * 2 <= room ? valueLength * 2 : room;
  } else {
    if (valueLength > room) return false;
    node.valueBytes = valueLength;
  }
  node.childrenBegin = Align4(node.valueBegin + node.valueBytes);
  if (node.childrenBegin > node.end) node.childrenBegin = node.end;
  return true;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool KeyEquals(const std::uint8_t* block, const Node& node, const std::string& key) {
  if (node.keyChars != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::uint16_t ch = Read16(block + node.keyBegin + 2 * i);
    if (ch > 0x7F) return false;
    if (AsciiLower(static_cast<char>(ch)) != AsciiLower(key[i])) return false;
  }
  return true;
}

}  // namespace

bool QueryVersionValue(const std::uint8_t* block, std::size_t size, const std::string& subBlock,
                       const std::uint8_t** value, std::uint32_t* length) {
  if (value) *value = nullptr;
  if (length) *length = 0;
  if (block == nullptr) return false;
  Node node;
  if (!ParseNode(block, 0, size, node)) return false;
  std::size_t pos = 0;
  while (pos < subBlock.size()) {
    if (subBlock[pos] == '\\') {
      ++pos;
      continue;
    }
    std::size_t next = subBlock.find('\\', pos);
    if (next == std::string::npos) next = subBlock.size();
    const std::string key = subBlock.substr(pos, next - pos);
    pos = next;
    bool found = false;
    std::size_t child = node.childrenBegin;
    while (child < node.end) {
      Node candidate;
      if (!ParseNode(block, child, node.end, candidate)) return false;
      if (KeyEquals(block, candidate, key)) {
        node = candidate;
        found = true;
        break;
      }
      child = Align4(candidate.end);
    }
    if (!found) return false;
  }
  if (value) *value = block + node.valueBegin;
  if (length) *length = static_cast<std::uint32_t>(node.valueBytes);
  return true;
}

bool QueryVersionString(const std::uint8_t* block, std::size_t size, const std::string& subBlock,
                        std::string& text) {
  text.clear();
  const std::uint8_t* value = nullptr;
  std::uint32_t length = 0;
  if (!QueryVersionValue(block, size, subBlock, &value, &length)) return false;
  for (std::uint32_t i = 0; i + 1 < length; i += 2) {
    const std::uint16_t ch = Read16(value + i);
    if (ch == 0) break;
    text.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
  }
  return true;
}

}  // namespace platform
