// Whole small PE images for the details reader's tests, built in memory: headers, a one-section
// table, and where asked a CLR runtime header and a load configuration inside that section.
// The layout is fixed so that a test can damage any field by its offset.
#pragma once

#include <cstdint>
#include <optional>

#include "tests/support/pe_fixtures.h"

namespace quorvel::testing {

struct ImagePlan {
  bool pe32plus = false;
  std::uint16_t machine = 0x014C;           // i386
  std::uint16_t characteristics = 0x0102;   // EXECUTABLE_IMAGE | 32BIT_MACHINE
  std::uint16_t subsystem = 3;              // Windows console
  std::optional<std::uint32_t> clr_flags;   // a CLR header with these flags
  std::optional<std::uint64_t> chpe;        // a load configuration with this CHPEMetadataPointer
};

// Where things are in every image MakeImage builds.
namespace image_layout {
inline constexpr std::size_t kLfanew = 0x80;
inline constexpr std::size_t kFileHeader = kLfanew + 4;
inline constexpr std::size_t kOptionalHeader = kLfanew + 24;
inline constexpr std::size_t kSizeOfHeaders = 0x200;
inline constexpr std::uint32_t kTextRva = 0x1000;
inline constexpr std::uint32_t kTextVirtualSize = 0x1000;
inline constexpr std::size_t kTextRaw = 0x200;
inline constexpr std::size_t kTextRawSize = 0x200;
inline constexpr std::uint32_t kClrRva = kTextRva;                 // file offset kTextRaw
inline constexpr std::uint32_t kLoadConfigRva = kTextRva + 0x100;  // file offset kTextRaw + 0x100
inline constexpr std::size_t kImageSize = kTextRaw + kTextRawSize;

inline std::size_t OptionalHeaderSize(bool pe32plus) { return pe32plus ? 240 : 224; }
inline std::size_t SectionTable(bool pe32plus) { return kOptionalHeader + OptionalHeaderSize(pe32plus); }
inline std::size_t Directory(bool pe32plus, std::size_t index) {
  return kOptionalHeader + (pe32plus ? 112 : 96) + 8 * index;
}
inline constexpr std::size_t kClrDirectory = 14;
inline constexpr std::size_t kLoadConfigDirectory = 10;
}  // namespace image_layout

inline Bytes MakeImage(const ImagePlan& plan) {
  namespace L = image_layout;
  Bytes b(L::kImageSize, 0);
  PutLe(b, 0, 0x5A4D, 2);
  PutLe(b, 60, L::kLfanew, 4);
  PutLe(b, L::kLfanew, 0x00004550, 4);
  PutLe(b, L::kFileHeader + 0, plan.machine, 2);
  PutLe(b, L::kFileHeader + 2, 1, 2);  // NumberOfSections
  PutLe(b, L::kFileHeader + 16, L::OptionalHeaderSize(plan.pe32plus), 2);
  PutLe(b, L::kFileHeader + 18, plan.characteristics, 2);
  const std::size_t o = L::kOptionalHeader;
  PutLe(b, o + 0, plan.pe32plus ? 0x20B : 0x10B, 2);
  PutLe(b, o + 32, 0x1000, 4);  // SectionAlignment
  PutLe(b, o + 36, 0x200, 4);   // FileAlignment
  PutLe(b, o + 56, 0x2000, 4);  // SizeOfImage
  PutLe(b, o + 60, L::kSizeOfHeaders, 4);
  PutLe(b, o + 68, plan.subsystem, 2);
  if (plan.pe32plus) {
    PutLe(b, o + 24, 0x140000000ull, 8);  // ImageBase
    PutLe(b, o + 108, 16, 4);             // NumberOfRvaAndSizes
  } else {
    PutLe(b, o + 28, 0x400000, 4);
    PutLe(b, o + 92, 16, 4);
  }
  const std::size_t s = L::SectionTable(plan.pe32plus);
  for (std::size_t i = 0; i < 5; ++i) b[s + i] = static_cast<std::uint8_t>(".text"[i]);
  PutLe(b, s + 8, L::kTextVirtualSize, 4);
  PutLe(b, s + 12, L::kTextRva, 4);
  PutLe(b, s + 16, L::kTextRawSize, 4);
  PutLe(b, s + 20, L::kTextRaw, 4);
  PutLe(b, s + 36, 0x60000020, 4);  // code, execute, read

  if (plan.clr_flags) {
    PutLe(b, L::Directory(plan.pe32plus, L::kClrDirectory), L::kClrRva, 4);
    PutLe(b, L::Directory(plan.pe32plus, L::kClrDirectory) + 4, 72, 4);
    const std::size_t h = L::kTextRaw;
    PutLe(b, h + 0, 72, 4);  // cb
    PutLe(b, h + 4, 2, 2);   // runtime 2.5
    PutLe(b, h + 6, 5, 2);
    PutLe(b, h + 16, *plan.clr_flags, 4);
  }
  if (plan.chpe) {
    const std::size_t size = plan.pe32plus ? 0xD0 + 8 : 0x80 + 4;  // a little past CHPEMetadataPointer
    PutLe(b, L::Directory(plan.pe32plus, L::kLoadConfigDirectory), L::kLoadConfigRva, 4);
    PutLe(b, L::Directory(plan.pe32plus, L::kLoadConfigDirectory) + 4, size, 4);
    const std::size_t c = L::kTextRaw + 0x100;
    PutLe(b, c, size, 4);
    if (plan.pe32plus) {
      PutLe(b, c + 0xC8, *plan.chpe, 8);
    } else {
      PutLe(b, c + 0x7C, *plan.chpe, 4);
    }
  }
  return b;
}

// A .NET image (the plan's, usually AnyCPU) with `count` sections, all but the last without raw
// data, and its CLR header at the start of the last one's: only a reader that takes the whole
// table finds the header. The table lies where MakeImage puts it, and the raw data after it.
inline Bytes WithSections(const ImagePlan& plan, std::size_t count) {
  namespace L = image_layout;
  Bytes b = MakeImage(plan);
  const std::size_t table = L::SectionTable(plan.pe32plus);
  const std::size_t raw = (table + 40 * count + 0x1FF) & ~std::size_t{0x1FF};
  b.resize(raw + 0x200, 0);
  PutLe(b, L::kFileHeader + 2, count, 2);
  PutLe(b, L::kOptionalHeader + 60, raw, 4);  // SizeOfHeaders: the headers take in the table
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t s = table + 40 * i;
    const bool last = i + 1 == count;
    PutLe(b, s + 8, 0x1000, 4);
    PutLe(b, s + 12, 0x10000 + 0x1000 * i, 4);
    PutLe(b, s + 16, last ? 0x200 : 0, 4);
    PutLe(b, s + 20, last ? raw : 0, 4);
  }
  const std::uint32_t clr = static_cast<std::uint32_t>(0x10000 + 0x1000 * (count - 1));
  PutLe(b, L::Directory(plan.pe32plus, L::kClrDirectory), clr, 4);
  PutLe(b, L::Directory(plan.pe32plus, L::kClrDirectory) + 4, 72, 4);
  PutLe(b, raw, 72, 4);
  PutLe(b, raw + 16, plan.clr_flags.value_or(0), 4);
  return b;
}

}  // namespace quorvel::testing
