#include "probe/image_details.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "probe/header_walk.h"
#include "probe/pe_image_records.h"
#include "probe/reading.h"

namespace quorvel::probe {
namespace {

constexpr std::size_t kFileHeaderEnd = offsetof(pe::IMAGE_NT_HEADERS64, OptionalHeader);  // the optional header's place
static_assert(kFileHeaderEnd == offsetof(pe::IMAGE_NT_HEADERS32, OptionalHeader));
constexpr std::size_t kSectionSize = sizeof(pe::IMAGE_SECTION_HEADER);                    // 40
constexpr std::size_t kClrHeaderSize = sizeof(pe::IMAGE_COR20_HEADER);                    // 72
constexpr std::size_t kLoadConfigMax = sizeof(pe::IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD);    // 208
constexpr std::uint64_t kMaxSeek = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
static_assert(kDetailsHeadRead >= sizeof(pe::IMAGE_NT_HEADERS64));

// The loader maps a section's raw data from its PointerToRawData rounded down to a multiple of
// 512, whatever FileAlignment says; an image whose SectionAlignment is below the page size is
// mapped as the file lies instead, and its sections are not moved.
constexpr std::uint32_t kRawPointerGranule = 0x200;
constexpr std::uint32_t kPageSize = 0x1000;

// Optional header fields up to and including NumberOfRvaAndSizes: what must be there before any
// data directory can be looked at.
constexpr std::size_t kOptionalFixed32 = offsetof(pe::IMAGE_OPTIONAL_HEADER32, DataDirectory);  // 96
constexpr std::size_t kOptionalFixed64 = offsetof(pe::IMAGE_OPTIONAL_HEADER64, DataDirectory);  // 112
static_assert(offsetof(pe::IMAGE_OPTIONAL_HEADER32, SectionAlignment) ==
              offsetof(pe::IMAGE_OPTIONAL_HEADER64, SectionAlignment));

// n bytes at off lie within size bytes. Written so that nothing can wrap.
constexpr bool Fits(std::uint64_t off, std::uint64_t n, std::uint64_t size) { return n <= size && off <= size - n; }

struct Directory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  bool present() const { return rva != 0; }  // the loader's test: a zero address means none
};

struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_pointer = 0;
};

// Where some bytes of the image, given by address, come from in the file.
struct Place {
  ImageProblem problem = ImageProblem::kNone;
  std::uint64_t file_offset = 0;
  std::uint32_t span = 0;     // bytes from the address to the end of its section (or of the headers)
  std::uint32_t in_file = 0;  // of those, how many the file holds; the loader fills the rest with zeros
};

class Reader {
 public:
  Reader(FileAccess& files, FileHandle file, ImageDetails& details) : files_(files), file_(file), d_(details) {}

  // The walk of the headers, shared with the probe, then the rest; returns the walk for the
  // probe's answer.
  HeaderWalk Run() {
    const HeaderWalk walk = WalkHeaders(files_, file_, head_.data(), head_.size());
    if (walk.reason != ProbeReason::kPe32Plus && walk.reason != ProbeReason::kPe32) return walk;
    d_.is_image = true;
    d_.magic = walk.magic;
    d_.pe32plus = walk.pe32plus;
    if (!ReadHeaders(walk)) return walk;
    if (!ReadSectionTable(walk)) return walk;
    if (clr_.present() && !ReadClrHeader()) return walk;
    if (load_config_.present()) (void)ReadLoadConfig();  // the last step: nothing follows a failure
    return walk;
  }

 private:
  // A fault that makes the loader refuse the image: it ends the reading.
  bool Fail(ImagePart part, ImageProblem problem) {
    d_.fault_part = part;
    d_.fault = problem;
    d_.loader_refuses = true;
    return false;
  }

  // A fault the loader reads past: kept for the layout word unless one was found before.
  void Note(ImagePart part, ImageProblem problem) {
    if (d_.fault != ImageProblem::kNone) return;
    d_.fault_part = part;
    d_.fault = problem;
  }

  // Reads count bytes at offset, all or nothing.
  bool ReadExactly(std::uint64_t offset, void* buffer, std::size_t count, ImageProblem& problem) {
    if (offset > kMaxSeek) {
      problem = ImageProblem::kOutOfReach;
      return false;
    }
    if (!files_.Seek(file_, static_cast<std::int32_t>(offset)) || files_.Read(file_, buffer, count) != count) {
      problem = ImageProblem::kPastEnd;
      return false;
    }
    return true;
  }

  bool ReadHeaders(const HeaderWalk& walk) {
    // Both NT header records begin alike up to Magic; the 64-bit one is the longer, so the bytes
    // read fill either, zeros standing where the file ended (head_ starts zeroed).
    pe::IMAGE_NT_HEADERS64 nt64;
    pe::IMAGE_NT_HEADERS32 nt32;
    files_.CopyIntoRecord(&nt64, head_.data(), sizeof nt64);
    files_.CopyIntoRecord(&nt32, head_.data(), sizeof nt32);
    lfanew_ = static_cast<std::uint64_t>(walk.lfanew);  // the seek to it was accepted: not negative
    head_read_ = walk.nt_read;

    const pe::IMAGE_FILE_HEADER& file_header = nt64.FileHeader;
    d_.machine = FromLittleEndian(file_header.Machine);
    d_.characteristics = FromLittleEndian(file_header.Characteristics);
    section_count_ = FromLittleEndian(file_header.NumberOfSections);
    const std::size_t declared = FromLittleEndian(file_header.SizeOfOptionalHeader);
    const std::size_t available = head_read_ - kFileHeaderEnd;
    // SizeOfOptionalHeader only places the section table, which may then overlap the optional
    // header; the loader reads the optional header at its fixed place whatever it says.
    section_table_ = kFileHeaderEnd + declared;

    const std::size_t fixed = d_.pe32plus ? kOptionalFixed64 : kOptionalFixed32;
    if (available < fixed) return Fail(ImagePart::kOptionalHeader, ImageProblem::kPastEnd);
    if (declared < fixed) Note(ImagePart::kOptionalHeader, ImageProblem::kTooSmall);

    std::uint32_t directory_count = 0;
    const pe::IMAGE_DATA_DIRECTORY* directories = nullptr;
    if (d_.pe32plus) {
      d_.subsystem = FromLittleEndian(nt64.OptionalHeader.Subsystem);
      size_of_headers_ = FromLittleEndian(nt64.OptionalHeader.SizeOfHeaders);
      section_alignment_ = FromLittleEndian(nt64.OptionalHeader.SectionAlignment);
      directory_count = FromLittleEndian(nt64.OptionalHeader.NumberOfRvaAndSizes);
      directories = nt64.OptionalHeader.DataDirectory;
    } else {
      d_.subsystem = FromLittleEndian(nt32.OptionalHeader.Subsystem);
      size_of_headers_ = FromLittleEndian(nt32.OptionalHeader.SizeOfHeaders);
      section_alignment_ = FromLittleEndian(nt32.OptionalHeader.SectionAlignment);
      directory_count = FromLittleEndian(nt32.OptionalHeader.NumberOfRvaAndSizes);
      directories = nt32.OptionalHeader.DataDirectory;
    }
    d_.optional_header_read = true;
    // A directory exists when NumberOfRvaAndSizes counts it; the file must then hold it.
    const auto directory = [&](std::size_t index, Directory& out) {
      const std::size_t end = fixed + (index + 1) * sizeof(pe::IMAGE_DATA_DIRECTORY);
      if (index >= directory_count) return true;
      if (end > available) return Fail(ImagePart::kOptionalHeader, ImageProblem::kPastEnd);
      out.rva = FromLittleEndian(directories[index].VirtualAddress);
      out.size = FromLittleEndian(directories[index].Size);
      return true;
    };
    return directory(pe::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR, clr_) &&
           directory(pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG, load_config_);
  }

  // Windows Vista and later take all the sections NumberOfSections can count, 65,535.
  bool ReadSectionTable(const HeaderWalk& walk) {
    const std::size_t length = std::size_t{section_count_} * kSectionSize;
    if (length == 0) return true;
    if (section_table_ + length <= head_read_) {
      table_ = head_.data() + section_table_;  // read with the headers
      return true;
    }
    if (walk.nt_read < head_.size() && section_table_ + length <= head_.size()) {
      return Fail(ImagePart::kSectionTable, ImageProblem::kPastEnd);  // the file ended in the head read
    }
    long_table_.resize(length);
    ImageProblem problem = ImageProblem::kNone;
    if (!ReadExactly(lfanew_ + section_table_, long_table_.data(), length, problem)) {
      return Fail(ImagePart::kSectionTable, problem);
    }
    table_ = long_table_.data();
    return true;
  }

  Section SectionAt(std::size_t index) const {
    pe::IMAGE_SECTION_HEADER header;
    files_.CopyIntoRecord(&header, table_ + index * kSectionSize, kSectionSize);
    Section s{FromLittleEndian(header.VirtualAddress), FromLittleEndian(header.VirtualSize),
              FromLittleEndian(header.SizeOfRawData), FromLittleEndian(header.PointerToRawData)};
    if (section_alignment_ >= kPageSize) s.raw_pointer &= ~(kRawPointerGranule - 1);
    return s;
  }

  // The section that holds the address (the headers when none does), and where at least `need`
  // bytes from it lie in the file.
  Place Locate(std::uint32_t rva, std::uint32_t need) const {
    Place place;
    for (std::size_t i = 0; i < section_count_; ++i) {
      const Section s = SectionAt(i);
      // A section without a virtual size occupies its raw size, as the loader maps it.
      const std::uint32_t extent = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
      if (rva < s.virtual_address || rva - s.virtual_address >= extent) continue;
      const std::uint32_t delta = rva - s.virtual_address;
      if (!Fits(delta, need, extent)) {
        place.problem = ImageProblem::kRunsOut;  // the record runs out of its section
        return place;
      }
      if (!Fits(s.raw_pointer, s.raw_size, k4GiB)) {
        place.problem = ImageProblem::kOverflow;  // PointerToRawData plus SizeOfRawData wraps
        return place;
      }
      place.file_offset = std::uint64_t{s.raw_pointer} + delta;
      place.span = extent - delta;
      place.in_file = delta < s.raw_size ? s.raw_size - delta : 0;
      return place;
    }
    if (rva < size_of_headers_) {
      if (!Fits(rva, need, size_of_headers_)) {
        place.problem = ImageProblem::kRunsOut;
        return place;
      }
      place.file_offset = rva;  // the headers are mapped as they lie in the file
      place.span = size_of_headers_ - rva;
      place.in_file = place.span;
      return place;
    }
    place.problem = ImageProblem::kUnmapped;  // no section and not the headers: outside the image
    return place;
  }

  // Reads count bytes of the image at the place: those the file holds, zeros for the rest.
  bool ReadImageBytes(const Place& place, unsigned char* out, std::size_t count, ImageProblem& problem) {
    std::memset(out, 0, count);
    const std::size_t from_file = std::min<std::size_t>(count, place.in_file);
    return from_file == 0 || ReadExactly(place.file_offset, out, from_file, problem);
  }

  bool ReadClrHeader() {
    constexpr ImagePart part = ImagePart::kClrHeader;
    if (!Fits(clr_.rva, clr_.size, k4GiB)) return Fail(part, ImageProblem::kOverflow);
    if (clr_.size < kClrHeaderSize) return Fail(part, ImageProblem::kTooSmall);
    const Place place = Locate(clr_.rva, kClrHeaderSize);
    // The loader takes an image for .NET by a CLR header inside the image. Leftover bytes in the
    // directory that point elsewhere make a native image, which loads as its machine says; the
    // layout word still tells of them. A header that starts in a section and runs out of it is
    // taken the same way, as it always was.
    if (place.problem == ImageProblem::kUnmapped || place.problem == ImageProblem::kRunsOut) {
      Note(part, ImageProblem::kUnmapped);
      return true;
    }
    if (place.problem != ImageProblem::kNone) return Fail(part, place.problem);
    unsigned char bytes[kClrHeaderSize];
    ImageProblem problem = ImageProblem::kNone;
    if (!ReadImageBytes(place, bytes, sizeof bytes, problem)) return Fail(part, problem);
    pe::IMAGE_COR20_HEADER header;
    files_.CopyIntoRecord(&header, bytes, sizeof header);
    if (FromLittleEndian(header.cb) < kClrHeaderSize) return Fail(part, ImageProblem::kTooSmall);
    d_.has_clr_header = true;
    d_.clr_flags = FromLittleEndian(header.Flags);
    return true;
  }

  bool ReadLoadConfig() {
    constexpr ImagePart part = ImagePart::kLoadConfig;
    if (!Fits(load_config_.rva, load_config_.size, k4GiB)) return Fail(part, ImageProblem::kOverflow);
    const std::size_t record = d_.pe32plus ? sizeof(pe::IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD)
                                           : sizeof(pe::IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD);
    // The record says its own length in its first field; at least that field must be mapped.
    const Place place = Locate(load_config_.rva, sizeof(std::uint32_t));
    // A directory that points outside the image leaves the loader no record to read: a native
    // image whose directories are folded bytes, its load configuration far outside, ran on 7
    // x64, and nothing public says that 10 and 11 refuse one. As for the CLR directory, the
    // layout word tells of it and the machine decides.
    // A record that starts inside the image is read where it lies, as the loader maps it: the
    // section's bytes from the file, then zeros up to its virtual size. Whether its Size field
    // or the fields Size announces go past that end, it is one fault, refused alike (kRunsOut).
    if (place.problem == ImageProblem::kUnmapped) {
      Note(part, ImageProblem::kUnmapped);
      return true;
    }
    if (place.problem != ImageProblem::kNone) return Fail(part, place.problem);
    const std::size_t count = std::min<std::size_t>(record, place.span);
    unsigned char bytes[kLoadConfigMax];
    ImageProblem problem = ImageProblem::kNone;
    if (!ReadImageBytes(place, bytes, count, problem)) return Fail(part, problem);
    std::memset(bytes + count, 0, sizeof bytes - count);

    std::uint64_t chpe = 0;
    std::uint32_t size = 0;
    std::size_t chpe_end = 0;
    if (d_.pe32plus) {
      pe::IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD config;
      files_.CopyIntoRecord(&config, bytes, sizeof config);
      size = FromLittleEndian(config.Size);
      chpe = FromLittleEndian(config.CHPEMetadataPointer);
      chpe_end = offsetof(pe::IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD, CHPEMetadataPointer) + sizeof config.CHPEMetadataPointer;
    } else {
      pe::IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD config;
      files_.CopyIntoRecord(&config, bytes, sizeof config);
      size = FromLittleEndian(config.Size);
      chpe = FromLittleEndian(config.CHPEMetadataPointer);
      chpe_end = offsetof(pe::IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD, CHPEMetadataPointer) + sizeof config.CHPEMetadataPointer;
    }
    // The fields the record's Size announces must lie in the section it starts in, those past the
    // ones read here as much as the rest: where the end falls decides nothing.
    if (size > place.span) return Fail(part, ImageProblem::kRunsOut);
    if (size < chpe_end || chpe == 0) return true;
    switch (d_.machine) {
      case pe::IMAGE_FILE_MACHINE_AMD64: d_.hybrid = Hybrid::kArm64ec; break;
      case pe::IMAGE_FILE_MACHINE_ARM64: d_.hybrid = Hybrid::kArm64x; break;
      case pe::IMAGE_FILE_MACHINE_I386: d_.hybrid = Hybrid::kX86Chpe; break;
      default: break;  // hybrid metadata means nothing for other machines
    }
    return true;
  }

  FileAccess& files_;
  const FileHandle file_;
  ImageDetails& d_;
  std::array<unsigned char, kDetailsHeadRead> head_{};  // zeros past what the file held
  std::size_t head_read_ = 0;
  std::uint64_t lfanew_ = 0;
  std::uint16_t section_count_ = 0;
  std::size_t section_table_ = 0;  // from e_lfanew
  std::uint32_t size_of_headers_ = 0;
  std::uint32_t section_alignment_ = 0;
  Directory clr_;
  Directory load_config_;
  const unsigned char* table_ = nullptr;    // the section table: in head_, or in long_table_
  std::vector<unsigned char> long_table_;   // a table that goes on past the head read
};


// The machine decides for native code: the process of that machine's bitness where the system
// runs it at all.
RunsAs NativeOnX64(const ImageDetails& d) {
  if (d.hybrid != Hybrid::kNone) return RunsAs::kNo;  // holds ARM64 code that an x86-64 cannot run
  if (d.machine == pe::IMAGE_FILE_MACHINE_AMD64 && d.pe32plus) return RunsAs::k64;
  if (d.machine == pe::IMAGE_FILE_MACHINE_I386 && !d.pe32plus) return RunsAs::k32;
  return RunsAs::kNo;
}

RunsAs NativeOnArm64(const ImageDetails& d) {
  const bool pe32plus = d.pe32plus;
  switch (d.hybrid) {
    case Hybrid::kArm64ec:
    case Hybrid::kArm64x: return pe32plus ? RunsAs::k64 : RunsAs::kNo;
    case Hybrid::kX86Chpe: return pe32plus ? RunsAs::kNo : RunsAs::k32;
    case Hybrid::kNone: break;
  }
  // ARM64 natively; x86-64 under the x64 emulation of Windows 11; x86 under WOW64's emulation.
  // 32-bit ARM code is left out: Windows 11 24H2 dropped it.
  if ((d.machine == pe::IMAGE_FILE_MACHINE_ARM64 || d.machine == pe::IMAGE_FILE_MACHINE_AMD64) && pe32plus) {
    return RunsAs::k64;
  }
  if (d.machine == pe::IMAGE_FILE_MACHINE_I386 && !pe32plus) return RunsAs::k32;
  return RunsAs::kNo;
}

// What every 64-bit Windows decides before the machine matters. kUnknown lets the machine decide.
RunsAs Common(const ImageDetails& d) {
  if (!d.is_image) return RunsAs::kUnknown;
  // A gate must not pass a file whose headers could not be followed; the loader refuses such
  // images anyway, and one without IMAGE_FILE_EXECUTABLE_IMAGE too.
  if (d.loader_refuses || (d.characteristics & pe::IMAGE_FILE_EXECUTABLE_IMAGE) == 0) return RunsAs::kNo;
  const ImageKind kind = KindOf(d);
  if (kind == ImageKind::kDriver || kind == ImageKind::kEfi) return RunsAs::kNo;  // no user process
  // Windows starts programs of its own two subsystems only; POSIX, OS/2, boot applications and
  // the like are refused as not valid Win32 applications.
  if (kind == ImageKind::kExe && d.subsystem != pe::IMAGE_SUBSYSTEM_WINDOWS_GUI &&
      d.subsystem != pe::IMAGE_SUBSYSTEM_WINDOWS_CUI) {
    return RunsAs::kNo;
  }
  switch (ClrPlatformOf(d)) {
    // IL only: the runtime picks the process. An AnyCPU exe starts as the system's native
    // bitness and an AnyCPU dll loads into either; 32BITREQUIRED keeps both in 32-bit processes,
    // and with 32BITPREFERRED an exe starts as 32-bit while a dll still fails in a 64-bit process.
    case ClrPlatform::kAnyCpu: return RunsAs::k64;
    case ClrPlatform::kAnyCpuPrefer32:
    case ClrPlatform::kX86: return RunsAs::k32;
    case ClrPlatform::kNone:
    case ClrPlatform::kMachine: break;
  }
  return RunsAs::kUnknown;
}

}  // namespace

ProbedImage ProbeImage(FileAccess& files, const char* path) {
  ProbedImage probed;
  const OpenResult opened = files.Open(path != nullptr ? path : "");
  if (!opened.opened) {
    probed.outcome = UnopenedOutcome(opened);
    // A file too short for a header is there and answered, as though it had been read.
    probed.details.opened = opened.shorter_than_header;
    probed.details.open_failure = opened.failure;
    return probed;  // nothing to close
  }
  probed.details.opened = true;
  OpenFile file(files, opened.handle);
  probed.outcome = OutcomeOf(Reader(files, file.handle(), probed.details).Run());
  return probed;
}

ImageDetails ReadImageDetails(FileAccess& files, const char* path) { return ProbeImage(files, path).details; }

ImageKind KindOf(const ImageDetails& d) {
  switch (d.subsystem) {
    case pe::IMAGE_SUBSYSTEM_EFI_APPLICATION:
    case pe::IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER:
    case pe::IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER:
    case pe::IMAGE_SUBSYSTEM_EFI_ROM: return ImageKind::kEfi;
    case pe::IMAGE_SUBSYSTEM_NATIVE: return ImageKind::kDriver;
    default: break;
  }
  return (d.characteristics & pe::IMAGE_FILE_DLL) != 0 ? ImageKind::kDll : ImageKind::kExe;
}

ClrPlatform ClrPlatformOf(const ImageDetails& d) {
  if (!d.has_clr_header) return ClrPlatform::kNone;
  const bool il_only = (d.clr_flags & pe::COMIMAGE_FLAGS_ILONLY) != 0;
  // Only IL-only code in a PE32 x86 image leaves the choice to the runtime; anything else names
  // its machine in the header (x64, ARM64, ARM targets) or carries native code (mixed mode).
  if (!il_only || d.pe32plus || d.machine != pe::IMAGE_FILE_MACHINE_I386) {
    return ClrPlatform::kMachine;
  }
  const bool required = (d.clr_flags & pe::COMIMAGE_FLAGS_32BITREQUIRED) != 0;
  const bool preferred = (d.clr_flags & pe::COMIMAGE_FLAGS_32BITPREFERRED) != 0;
  if (!required) return ClrPlatform::kAnyCpu;  // 32BITPREFERRED alone is not a valid combination and means nothing
  return preferred ? ClrPlatform::kAnyCpuPrefer32 : ClrPlatform::kX86;
}

RunsAs RunsOnX64Windows(const ImageDetails& d) {
  const RunsAs common = Common(d);
  return common != RunsAs::kUnknown || !d.is_image ? common : NativeOnX64(d);
}

RunsAs RunsOnArm64Windows(const ImageDetails& d) {
  const RunsAs common = Common(d);
  return common != RunsAs::kUnknown || !d.is_image ? common : NativeOnArm64(d);
}

}  // namespace quorvel::probe
