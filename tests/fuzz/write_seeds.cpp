// Writes the fuzzer's starting corpus into a folder: two bare headers, a PE32 and a PE32+ one,
// so that it starts past the signatures, and whole small images, so that it reaches the section
// table, the CLR header and the load configuration too.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/pe_fixtures.h"
#include "tests/support/pe_image_fixtures.h"

namespace {

// The signatures and the optional header's magic, everything else zero: no machine and no
// optional-header size, so that the fuzzer finds those fields by itself.
quorvel::testing::Bytes BareHeader(std::uint16_t magic) {
  quorvel::testing::PeShape shape;
  shape.e_lfanew = 0x40;
  shape.machine = 0;
  shape.magic = magic;
  shape.nt_headers_size = 248;
  quorvel::testing::Bytes bytes = quorvel::testing::MakePe(shape);
  quorvel::testing::PutLe(bytes, 0x40 + 4 + 16, 0, 2);  // SizeOfOptionalHeader
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: probe_fuzz_seeds FOLDER\n");
    return 2;
  }
  using quorvel::testing::ImagePlan;
  ImagePlan anycpu;
  anycpu.clr_flags = 0x1;
  ImagePlan arm64x;
  arm64x.pe32plus = true;
  arm64x.machine = 0xAA64;
  arm64x.chpe = 0x140003000;
  ImagePlan x86_chpe_managed;
  x86_chpe_managed.clr_flags = 0x20003;
  x86_chpe_managed.chpe = 0x403000;
  // Whole images, some built the way only the loader reads them right: a long section table, a
  // raw pointer rounded down, no SizeOfOptionalHeader.
  using quorvel::testing::Bytes;
  namespace L = quorvel::testing::image_layout;
  Bytes rounded = quorvel::testing::MakeImage(anycpu);
  quorvel::testing::PutLe(rounded, L::SectionTable(false) + 20, 0x201, 4);
  Bytes no_optional_size = quorvel::testing::MakeImage(arm64x);
  quorvel::testing::PutLe(no_optional_size, L::kFileHeader + 16, 0, 2);
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"header-pe32", BareHeader(0x10B)},
      {"header-pe32plus", BareHeader(0x20B)},
      {"image-anycpu", quorvel::testing::MakeImage(anycpu)},
      {"image-arm64x", quorvel::testing::MakeImage(arm64x)},
      {"image-x86-managed-chpe", quorvel::testing::MakeImage(x86_chpe_managed)},
      {"image-120-sections", quorvel::testing::WithSections(anycpu, 120)},
      {"image-raw-pointer-0x201", rounded},
      {"image-size-of-optional-header-0", no_optional_size},
  };
  for (const auto& seed : seeds) {
    const Bytes& bytes = seed.bytes;
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
      std::fprintf(stderr, "probe_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
