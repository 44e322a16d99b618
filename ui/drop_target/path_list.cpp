#include "ui/drop_target/path_list.h"

#include <cstdint>

namespace quorvel::ui {
namespace {

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

bool IsWidePathList(const unsigned char* block, std::size_t size) {
  return block != nullptr && size >= kDropFilesHeaderSize && LittleEndian32(block + kDropFilesWideAt) != 0;
}

namespace {

// Walks the list inside the block; `name` is told where each name starts and how many units it
// has. False when the list does not close inside the block.
template <typename OnName>
bool WalkPathList(const unsigned char* block, std::size_t size, OnName name) {
  if (block == nullptr || size < kDropFilesHeaderSize) return false;
  const std::size_t unit = IsWidePathList(block, size) ? 2 : 1;
  std::size_t name_length = 0;
  for (std::size_t at = LittleEndian32(block + kDropFilesListOffsetAt); at <= size && size - at >= unit;
       at += unit) {
    const bool nul = block[at] == 0 && (unit == 1 || block[at + 1] == 0);
    if (!nul) {
      ++name_length;
    } else if (name_length == 0) {
      return true;  // the empty name closes the list
    } else {
      name(at - name_length * unit, name_length);
      name_length = 0;
    }
  }
  return false;
}

}  // namespace

unsigned NamesInPathList(const unsigned char* block, std::size_t size) {
  unsigned names = 0;
  const bool closed = WalkPathList(block, size, [&names](std::size_t, std::size_t) { ++names; });
  return closed ? names : 0;
}

std::vector<std::string> AnsiNamesInPathList(const unsigned char* block, std::size_t size) {
  std::vector<std::string> names;
  if (IsWidePathList(block, size)) return names;
  const bool closed = WalkPathList(block, size, [&](std::size_t start, std::size_t length) {
    names.emplace_back(reinterpret_cast<const char*>(block + start), length);
  });
  if (!closed) names.clear();
  return names;
}

}  // namespace quorvel::ui
