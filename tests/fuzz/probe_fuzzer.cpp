// Drives the probe's algorithm over one in-memory file per input and checks it against a second,
// deliberately plain reading of the same bytes. Also holds it to its read budget. The details
// reader runs over the same bytes through its one open, held to its own budget, and gives the
// plain probe's answer from its own reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "probe/image_details.h"
#include "tests/support/memory_file_access.h"
#include "probe/probe.h"

namespace {

std::uint32_t Le(const std::uint8_t* p, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | p[i];
  return value;
}

// The documented rule, written straight from the byte layout with no records and no file access.
int PlainBitness(const std::uint8_t* data, std::size_t size) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return 0;
  const auto lfanew = static_cast<std::int32_t>(Le(data + 60, 4));
  if (lfanew < 0) return 0;
  const auto at = static_cast<std::size_t>(lfanew);
  if (at > size || size - at < 248) return 0;
  if (Le(data + at, 4) != 0x00004550) return 0;
  const std::uint32_t magic = Le(data + at + 24, 2);
  return magic == 0x20B ? 64 : magic == 0x10B ? 32 : 0;
}

using quorvel::probe::ImageProblem;
using quorvel::probe::RunsAs;

// One open, one close, five reads at most (DOS header; NT headers with the start of the section
// table; the rest of a long table; the CLR header; the load configuration's head), each seek before
// one of the last four. The probe's answer from those reads is the plain probe's.
void CheckDetails(const std::uint8_t* data, std::size_t size, const quorvel::probe::ProbeOutcome& plain) {
  quorvel::testing::MemoryFileAccess files;
  files.Add("input", quorvel::testing::Bytes(data, data + size));
  const quorvel::probe::ProbedImage probed = quorvel::probe::ProbeImage(files, "input");
  const quorvel::probe::ImageDetails& details = probed.details;
  const auto& counts = files.counts();
  const std::size_t table = 65535u * 40u;
  bool sane = counts.opens == 1 && counts.closes == 1 && files.open_handles() == 0 &&
              counts.reads <= quorvel::probe::kDetailsMaxReads && counts.seeks <= 4 &&
              counts.bytes_read <= 64 + quorvel::probe::kDetailsHeadRead + table + 72 + 208 &&
              counts.largest_request <= table;
  sane = sane && probed.outcome.bitness == plain.bitness && probed.outcome.reason == plain.reason &&
         probed.outcome.magic == plain.magic;
  // Where the probe found an image, so does the details reader, with the same magic, and never elsewhere.
  sane = sane && details.is_image == (plain.bitness != 0);
  if (plain.bitness != 0) {
    sane = sane && details.magic == (plain.bitness == 64 ? 0x20B : 0x10B) && details.pe32plus == (plain.bitness == 64);
  }
  const RunsAs x64 = quorvel::probe::RunsOnX64Windows(details);
  const RunsAs arm64 = quorvel::probe::RunsOnArm64Windows(details);
  if (!details.is_image) sane = sane && x64 == RunsAs::kUnknown && arm64 == RunsAs::kUnknown;
  if (details.is_image) sane = sane && x64 != RunsAs::kUnknown && arm64 != RunsAs::kUnknown;
  // An image the loader refuses never passes for one that runs; a fault it reads past is one of
  // three: a short optional header, a CLR directory or a load configuration outside the image.
  if (details.loader_refuses) sane = sane && details.fault != ImageProblem::kNone && x64 == RunsAs::kNo && arm64 == RunsAs::kNo;
  if (details.fault != ImageProblem::kNone && !details.loader_refuses) {
    using quorvel::probe::ImagePart;
    sane = sane && ((details.fault_part == ImagePart::kOptionalHeader && details.fault == ImageProblem::kTooSmall) ||
                    (details.fault_part == ImagePart::kClrHeader && details.fault == ImageProblem::kUnmapped) ||
                    (details.fault_part == ImagePart::kLoadConfig && details.fault == ImageProblem::kUnmapped));
  }
  // The plain reading agrees with the other entry point too.
  quorvel::testing::MemoryFileAccess again;
  again.Add("input", quorvel::testing::Bytes(data, data + size));
  const quorvel::probe::ImageDetails read = quorvel::probe::ReadImageDetails(again, "input");
  sane = sane && read.fault == details.fault && read.has_clr_header == details.has_clr_header &&
         read.hybrid == details.hybrid;
  if (!sane) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::testing::MemoryFileAccess files;
  files.Add("input", quorvel::testing::Bytes(data, data + size));
  const quorvel::probe::ProbeOutcome outcome = quorvel::probe::ProbeExecutable(files, "input");

  const auto& counts = files.counts();
  const bool sane = (outcome.bitness == 0 || outcome.bitness == 32 || outcome.bitness == 64) &&
                    outcome.bitness == PlainBitness(data, size) && counts.bytes_read <= 312 &&
                    counts.reads <= 2 && counts.seeks <= 1 && counts.opens == 1 && counts.closes == 1;
  if (!sane) std::abort();
  CheckDetails(data, size, outcome);
  return 0;
}
