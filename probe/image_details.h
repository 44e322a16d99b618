// What a PE image really runs as: the details reader behind quorvel-probe --details.
// The bitness answer stays with GetProgramBitness and its 312 bytes; this reader goes further,
// through the section table to the CLR runtime header and the load configuration, with a fixed
// budget of reads whatever the file says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe/file_access.h"
#include "probe/probe.h"

namespace quorvel::probe {

// The reader's budget for one file, whatever the file says: one open, one close, and at most
// these reads (DOS header; NT headers with the start of the section table; the rest of a long
// section table; CLR header; load configuration).
inline constexpr int kDetailsMaxReads = 5;
// The second read: the NT headers and, in all but unusual images, the whole section table after
// them, so that a usual image costs the probe's two reads and no more to reach its sections.
inline constexpr std::size_t kDetailsHeadRead = 1024;

// Which part of the image the reader could not follow, and why. Both are kNone for an image
// whose headers, section table and the two records all check out.
enum class ImagePart : std::uint8_t { kNone, kOptionalHeader, kSectionTable, kClrHeader, kLoadConfig };
enum class ImageProblem : std::uint8_t {
  kNone,
  kTooSmall,    // a size field smaller than the record it announces
  kPastEnd,     // the file ends before the bytes the headers announce
  kUnmapped,    // an address that lies in no section and not in the headers
  kOverflow,    // an address plus a size that goes past 4 GiB
  kOutOfReach,  // a file offset beyond 2 GiB, which the file operations cannot seek to
  kRunsOut,     // a record that starts in a section (or the headers) and runs out of it
};

// The architecture mix the load configuration's hybrid (CHPE) metadata announces.
enum class Hybrid : std::uint8_t {
  kNone,
  kArm64ec,  // an x86-64 header over ARM64EC code
  kArm64x,   // an ARM64 header, with ARM64EC code beside the ARM64 code
  kX86Chpe,  // an x86 header over compiled hybrid code: x86 and ARM64 in one image
};

struct ImageDetails {
  bool opened = false;  // or found too short for a header, answered without a read
  OpenFailure open_failure = OpenFailure::kNone;
  // A PE32 or PE32+ image: MZ, PE\0\0 and an optional header magic of 0x10b or 0x20b. Nothing
  // below means anything otherwise.
  bool is_image = false;
  std::uint16_t magic = 0;
  bool pe32plus = false;              // magic is 0x20b: decided once, where the headers are walked
  std::uint16_t machine = 0;          // IMAGE_FILE_HEADER.Machine as written
  std::uint16_t characteristics = 0;
  // The optional header's fixed fields were read, at their fixed place after the file header, as
  // the loader reads them whatever SizeOfOptionalHeader says. subsystem means something only then.
  bool optional_header_read = false;
  std::uint16_t subsystem = 0;
  Hybrid hybrid = Hybrid::kNone;
  bool has_clr_header = false;        // data directory 14 is present and its header was read
  std::uint32_t clr_flags = 0;
  // The first thing about the layout that is not as the PE format documents it. Most such faults
  // make the loader refuse the image; some it reads past (loader_refuses false): a
  // SizeOfOptionalHeader smaller than the optional header, which only places the section table,
  // a CLR directory whose header lies outside the image, which the loader does not use, and a
  // load configuration that starts outside the image, which leaves it nothing to read. A
  // refused fault found later takes the place of one the loader reads past.
  ImagePart fault_part = ImagePart::kNone;
  ImageProblem fault = ImageProblem::kNone;
  bool loader_refuses = false;
};

[[nodiscard]] ImageDetails ReadImageDetails(FileAccess& files, const char* path);

// The probe's answer and the details from one open of the file: the probe's walk of the headers
// is the details reader's first two reads, so the answer is the one ProbeExecutable gives.
struct ProbedImage {
  ProbeOutcome outcome;
  ImageDetails details;
};
[[nodiscard]] ProbedImage ProbeImage(FileAccess& files, const char* path);

// ---- What the details mean ----

enum class ImageKind : std::uint8_t { kExe, kDll, kDriver, kEfi };
[[nodiscard]] ImageKind KindOf(const ImageDetails& details);

// The platform a .NET image was built for, from its CLR header's flags.
enum class ClrPlatform : std::uint8_t {
  kNone,            // no CLR header: not a .NET image
  kAnyCpu,          // IL only, PE32 x86 header, no 32-bit flag
  kAnyCpuPrefer32,  // IL only, 32BITREQUIRED together with 32BITPREFERRED
  kX86,             // IL only, 32BITREQUIRED alone
  kMachine,         // mixed-mode, or IL only for one machine: the header's machine decides
};
[[nodiscard]] ClrPlatform ClrPlatformOf(const ImageDetails& details);

// What a 64-bit Windows makes of the image: started as (an exe) or loaded into (a dll) a 64-bit
// process, a 32-bit one under WOW64, or neither.
enum class RunsAs : std::uint8_t { kUnknown, k64, k32, kNo };
[[nodiscard]] RunsAs RunsOnX64Windows(const ImageDetails& details);
[[nodiscard]] RunsAs RunsOnArm64Windows(const ImageDetails& details);

}  // namespace quorvel::probe
