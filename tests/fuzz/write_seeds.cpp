// Writes whole small images into the fuzzer's corpus folder, so that it starts from inputs that
// reach the section table, the CLR header and the load configuration, not only the signatures.
#include <cstdio>
#include <string>

#include "pe_image_fixtures.h"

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
  } images[] = {{"image-anycpu", quorvel::testing::MakeImage(anycpu)},
                {"image-arm64x", quorvel::testing::MakeImage(arm64x)},
                {"image-x86-managed-chpe", quorvel::testing::MakeImage(x86_chpe_managed)},
                {"image-120-sections", quorvel::testing::WithSections(anycpu, 120)},
                {"image-raw-pointer-0x201", rounded},
                {"image-size-of-optional-header-0", no_optional_size}};
  for (const auto& seed : images) {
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
