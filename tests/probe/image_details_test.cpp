// The details reader over small images built in the test: one row per machine, kind, CLR
// platform and runs-as answer, and one per way an image can be malformed. Every row is also held
// to the reader's read budget, and read again through the platform's own file back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "probe/image_details.h"
#include "tests/support/memory_file_access.h"
#include "tests/support/pe_image_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using probe::ClrPlatform;
using probe::Hybrid;
using probe::ImageKind;
using probe::ImagePart;
using probe::ImageProblem;
using probe::RunsAs;
using testing::Bytes;
using testing::ImagePlan;
using testing::MakeImage;
using testing::PutLe;
namespace L = testing::image_layout;

struct Expected {
  bool is_image = true;
  Hybrid hybrid = Hybrid::kNone;
  ImageKind kind = ImageKind::kExe;
  ClrPlatform clr = ClrPlatform::kNone;
  RunsAs x64 = RunsAs::kNo;
  RunsAs arm64 = RunsAs::kNo;
  ImagePart part = ImagePart::kNone;
  ImageProblem problem = ImageProblem::kNone;
  bool refused = true;  // with a problem: the loader refuses the image for it
};

struct Case {
  std::string name;
  Bytes bytes;
  Expected expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

ImagePlan Plan(std::uint16_t machine, bool pe32plus) {
  ImagePlan plan;
  plan.machine = machine;
  plan.pe32plus = pe32plus;
  plan.characteristics = pe32plus ? 0x0022 : 0x0102;  // EXECUTABLE_IMAGE, LARGE_ADDRESS_AWARE / 32BIT_MACHINE
  return plan;
}

ImagePlan With(ImagePlan plan, const std::function<void(ImagePlan&)>& change) {
  change(plan);
  return plan;
}

Bytes Damaged(const ImagePlan& plan, const std::function<void(Bytes&)>& damage) {
  Bytes bytes = MakeImage(plan);
  damage(bytes);
  return bytes;
}

Expected Runs(RunsAs x64, RunsAs arm64, ImageKind kind = ImageKind::kExe) {
  Expected e;
  e.x64 = x64;
  e.arm64 = arm64;
  e.kind = kind;
  return e;
}

Expected Clr(ClrPlatform clr, RunsAs x64, RunsAs arm64, ImageKind kind = ImageKind::kExe) {
  Expected e = Runs(x64, arm64, kind);
  e.clr = clr;
  return e;
}

Expected HybridOf(Hybrid hybrid, RunsAs x64, RunsAs arm64) {
  Expected e = Runs(x64, arm64);
  e.hybrid = hybrid;
  return e;
}

Expected Fault(ImagePart part, ImageProblem problem, ClrPlatform clr = ClrPlatform::kNone) {
  Expected e;
  e.part = part;
  e.problem = problem;
  e.clr = clr;
  return e;
}

// A fault the loader reads past: the layout tells of it, and the image runs as it otherwise would.
Expected ReadPast(Expected e, ImagePart part, ImageProblem problem) {
  e.part = part;
  e.problem = problem;
  e.refused = false;
  return e;
}

Expected NotAnImage() {
  Expected e;
  e.is_image = false;
  e.x64 = RunsAs::kUnknown;
  e.arm64 = RunsAs::kUnknown;
  return e;
}

constexpr std::uint16_t kI386 = 0x014C;
constexpr std::uint16_t kAmd64 = 0x8664;
constexpr std::uint16_t kArm64 = 0xAA64;
constexpr std::uint16_t kArmNt = 0x01C4;
constexpr std::uint32_t kIlOnly = 0x1;
constexpr std::uint32_t k32BitRequired = 0x2;
constexpr std::uint32_t k32BitPreferred = 0x20000;

const ImagePlan kX86 = Plan(kI386, false);
const ImagePlan kX64 = Plan(kAmd64, true);
const ImagePlan kArm64Spec = Plan(kArm64, true);

ImagePlan Dll(ImagePlan plan) {
  plan.characteristics = static_cast<std::uint16_t>(plan.characteristics | 0x2000);
  return plan;
}
ImagePlan Subsystem(ImagePlan plan, std::uint16_t subsystem) {
  plan.subsystem = subsystem;
  return plan;
}
ImagePlan Managed(ImagePlan plan, std::uint32_t flags) {
  plan.clr_flags = flags;
  return plan;
}
ImagePlan Chpe(ImagePlan plan, std::uint64_t pointer) {
  plan.chpe = pointer;
  return plan;
}

std::size_t ClrDirectory(const ImagePlan& plan) { return L::Directory(plan.pe32plus, L::kClrDirectory); }
std::size_t LoadConfigDirectory(const ImagePlan& plan) { return L::Directory(plan.pe32plus, L::kLoadConfigDirectory); }
std::size_t TextHeader(const ImagePlan& plan) { return L::SectionTable(plan.pe32plus); }

std::vector<Case> Cases() {
  const RunsAs k64 = RunsAs::k64;
  const RunsAs k32 = RunsAs::k32;
  const RunsAs kNo = RunsAs::kNo;
  const ImagePlan anycpu = Managed(kX86, kIlOnly);
  const ImagePlan x64_config = Chpe(kX64, 0);
  std::vector<Case> cases = {
      // Native images: the machine and the magic decide.
      {"x86_console_exe", MakeImage(kX86), Runs(k32, k32)},
      {"x86_dll", MakeImage(Dll(kX86)), Runs(k32, k32, ImageKind::kDll)},
      {"x64_gui_exe", MakeImage(Subsystem(kX64, 2)), Runs(k64, k64)},
      {"x64_dll", MakeImage(Dll(kX64)), Runs(k64, k64, ImageKind::kDll)},
      {"arm64_exe", MakeImage(kArm64Spec), Runs(kNo, k64)},
      {"arm64_dll", MakeImage(Dll(kArm64Spec)), Runs(kNo, k64, ImageKind::kDll)},
      // Windows 11 24H2 runs no 32-bit ARM code any more.
      {"armnt_exe", MakeImage(Plan(kArmNt, false)), Runs(kNo, kNo)},
      {"ia64_exe", MakeImage(Plan(0x0200, true)), Runs(kNo, kNo)},
      {"riscv64_exe", MakeImage(Plan(0x5064, true)), Runs(kNo, kNo)},
      {"loongarch64_exe", MakeImage(Plan(0x6264, true)), Runs(kNo, kNo)},
      {"unnamed_machine", MakeImage(Plan(0x1234, true)), Runs(kNo, kNo)},
      // A header that contradicts itself is refused by the loader.
      {"x64_machine_in_pe32", MakeImage(Plan(kAmd64, false)), Runs(kNo, kNo)},
      {"x86_machine_in_pe32plus", MakeImage(Plan(kI386, true)), Runs(kNo, kNo)},
      {"not_marked_executable", MakeImage(With(kX64, [](ImagePlan& s) { s.characteristics = 0x0020; })),
       Runs(kNo, kNo)},
      // Kinds: the native subsystem makes a driver, the EFI subsystems an EFI image; neither
      // becomes a process.
      {"x64_driver", MakeImage(Subsystem(kX64, 1)), Runs(kNo, kNo, ImageKind::kDriver)},
      {"x64_driver_marked_dll", MakeImage(Subsystem(Dll(kX64), 1)), Runs(kNo, kNo, ImageKind::kDriver)},
      {"efi_application", MakeImage(Subsystem(kX64, 10)), Runs(kNo, kNo, ImageKind::kEfi)},
      {"efi_boot_service_driver", MakeImage(Subsystem(kArm64Spec, 11)), Runs(kNo, kNo, ImageKind::kEfi)},
      {"efi_runtime_driver", MakeImage(Subsystem(kX64, 12)), Runs(kNo, kNo, ImageKind::kEfi)},
      {"efi_rom", MakeImage(Subsystem(kX86, 13)), Runs(kNo, kNo, ImageKind::kEfi)},
      // Programs of other subsystems than the Windows console and GUI ones do not start.
      {"windows_boot_application", MakeImage(Subsystem(kX64, 16)), Runs(kNo, kNo)},
      {"posix_program", MakeImage(Subsystem(kX86, 7)), Runs(kNo, kNo)},
      {"unknown_subsystem_program", MakeImage(Subsystem(kX64, 0)), Runs(kNo, kNo)},
      {"dll_of_unknown_subsystem_loads", MakeImage(Subsystem(Dll(kX64), 0)), Runs(k64, k64, ImageKind::kDll)},
      // .NET: IL-only PE32 x86 images leave the choice to the runtime.
      {"anycpu_exe", MakeImage(anycpu), Clr(ClrPlatform::kAnyCpu, k64, k64)},
      {"anycpu_dll", MakeImage(Dll(anycpu)), Clr(ClrPlatform::kAnyCpu, k64, k64, ImageKind::kDll)},
      {"anycpu_prefer32_exe", MakeImage(Managed(kX86, kIlOnly | k32BitRequired | k32BitPreferred)),
       Clr(ClrPlatform::kAnyCpuPrefer32, k32, k32)},
      // Such a dll fails to load in a 64-bit process.
      {"anycpu_prefer32_dll", MakeImage(Dll(Managed(kX86, kIlOnly | k32BitRequired | k32BitPreferred))),
       Clr(ClrPlatform::kAnyCpuPrefer32, k32, k32, ImageKind::kDll)},
      {"x86_assembly", MakeImage(Managed(kX86, kIlOnly | k32BitRequired)), Clr(ClrPlatform::kX86, k32, k32)},
      {"x86_assembly_dll", MakeImage(Dll(Managed(kX86, kIlOnly | k32BitRequired))),
       Clr(ClrPlatform::kX86, k32, k32, ImageKind::kDll)},
      {"prefer32_without_required_is_anycpu", MakeImage(Managed(kX86, kIlOnly | k32BitPreferred)),
       Clr(ClrPlatform::kAnyCpu, k64, k64)},
      {"strong_named_anycpu", MakeImage(Managed(kX86, kIlOnly | 0x8)), Clr(ClrPlatform::kAnyCpu, k64, k64)},
      // Mixed mode carries native code: its machine decides.
      {"mixed_mode_x86", MakeImage(Managed(kX86, 0)), Clr(ClrPlatform::kMachine, k32, k32)},
      {"mixed_mode_x86_with_32bit_flag", MakeImage(Managed(kX86, k32BitRequired)),
       Clr(ClrPlatform::kMachine, k32, k32)},
      {"mixed_mode_x64", MakeImage(Managed(kX64, 0)), Clr(ClrPlatform::kMachine, k64, k64)},
      {"il_only_x64", MakeImage(Managed(kX64, kIlOnly)), Clr(ClrPlatform::kMachine, k64, k64)},
      {"il_only_arm64", MakeImage(Managed(kArm64Spec, kIlOnly)), Clr(ClrPlatform::kMachine, kNo, k64)},
      {"il_only_armnt", MakeImage(Managed(Plan(kArmNt, false), kIlOnly)), Clr(ClrPlatform::kMachine, kNo, kNo)},
      // Hybrid metadata in the load configuration.
      {"arm64ec", MakeImage(Chpe(kX64, 0x140003000)), HybridOf(Hybrid::kArm64ec, kNo, k64)},
      {"arm64x", MakeImage(Chpe(kArm64Spec, 0x140003000)), HybridOf(Hybrid::kArm64x, kNo, k64)},
      {"x86_chpe", MakeImage(Chpe(kX86, 0x403000)), HybridOf(Hybrid::kX86Chpe, kNo, k32)},
      {"x64_with_load_config", MakeImage(x64_config), Runs(k64, k64)},
      {"x86_with_load_config", MakeImage(Chpe(kX86, 0)), Runs(k32, k32)},
      // A pointer past the end of what the record's Size announces is not part of it.
      {"chpe_pointer_beyond_record_size",
       Damaged(Chpe(kX64, 0x140003000), [](Bytes& b) { PutLe(b, L::kTextRaw + 0x100, 0xC8, 4); }), Runs(k64, k64)},
      {"hybrid_metadata_on_riscv_means_nothing", MakeImage(Chpe(Plan(0x5064, true), 0x140003000)), Runs(kNo, kNo)},
      // Layouts that are unusual but sound.
      {"no_sections_and_no_directories", Damaged(kX64, [](Bytes& b) { PutLe(b, L::kFileHeader + 2, 0, 2); }),
       Runs(k64, k64)},
      {"clr_header_inside_the_headers", Damaged(anycpu, [&](Bytes& b) {
         PutLe(b, ClrDirectory(anycpu), 0x180, 4);
         PutLe(b, 0x180, 72, 4);
         PutLe(b, 0x180 + 16, kIlOnly | k32BitRequired, 4);
       }),
       Clr(ClrPlatform::kX86, k32, k32)},
      {"section_without_virtual_size_spans_its_raw_size",
       Damaged(anycpu, [&](Bytes& b) { PutLe(b, TextHeader(anycpu) + 8, 0, 4); }), Clr(ClrPlatform::kAnyCpu, k64, k64)},
      {"fewer_directories_than_the_clr_header", Damaged(anycpu, [](Bytes& b) { PutLe(b, L::kOptionalHeader + 92, 14, 4); }),
       Runs(k32, k32)},
      // NumberOfRvaAndSizes counts the directories, whatever SizeOfOptionalHeader says.
      // Here the table starts at the CLR directory: the one section header's Name is that directory.
      {"clr_directory_past_a_short_size_of_optional_header", Damaged(anycpu, [&](Bytes& b) {
         const std::size_t declared = 96 + 8 * 14;
         const std::size_t moved = L::kOptionalHeader + declared;
         PutLe(b, L::kFileHeader + 16, declared, 2);
         std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(TextHeader(anycpu)) + 8, 32,
                     b.begin() + static_cast<std::ptrdiff_t>(moved) + 8);
         ASSERT_EQ(moved, ClrDirectory(anycpu));
       }),
       Clr(ClrPlatform::kAnyCpu, k64, k64)},
      // The loader reads the optional header at its fixed place; SizeOfOptionalHeader only places
      // the section table, which may then overlap the optional header.
      {"optional_header_too_small", Damaged(kX64, [](Bytes& b) { PutLe(b, L::kFileHeader + 16, 100, 2); }),
       ReadPast(Runs(k64, k64), ImagePart::kOptionalHeader, ImageProblem::kTooSmall)},
      {"size_of_optional_header_zero", Damaged(Dll(kX86), [](Bytes& b) {
         PutLe(b, L::kFileHeader + 2, 0, 2);
         PutLe(b, L::kFileHeader + 16, 0, 2);
       }),
       ReadPast(Runs(k32, k32, ImageKind::kDll), ImagePart::kOptionalHeader, ImageProblem::kTooSmall)},
      // A table that overlaps the optional header: its one "section" is the optional header's
      // bytes from offset 0 (Magic, linker version, SizeOfCode...), mapping nothing the reader needs.
      {"section_table_overlapping_the_optional_header", Damaged(Subsystem(kX64, 2), [](Bytes& b) {
         PutLe(b, L::kFileHeader + 16, 0, 2);
       }),
       ReadPast(Runs(k64, k64), ImagePart::kOptionalHeader, ImageProblem::kTooSmall)},
      // A native image with leftover bytes in its CLR directory: the loader does not take it for
      // .NET, and it runs as its machine says.
      {"native_x64_with_leftover_clr_directory", Damaged(kX64, [](Bytes& b) {
         PutLe(b, L::Directory(true, L::kClrDirectory), 0x7FFF0000, 4);
         PutLe(b, L::Directory(true, L::kClrDirectory) + 4, 72, 4);
       }),
       ReadPast(Runs(k64, k64), ImagePart::kClrHeader, ImageProblem::kUnmapped)},
      {"leftover_clr_directory_then_hybrid_metadata", Damaged(Chpe(kArm64Spec, 0x140003000), [](Bytes& b) {
         PutLe(b, L::Directory(true, L::kClrDirectory), 0x7FFF0000, 4);
         PutLe(b, L::Directory(true, L::kClrDirectory) + 4, 72, 4);
       }),
       ReadPast(HybridOf(Hybrid::kArm64x, kNo, k64), ImagePart::kClrHeader, ImageProblem::kUnmapped)},
      // A refused fault after one the loader reads past takes its place.
      {"leftover_clr_directory_then_load_config_overflow", Damaged(x64_config, [&](Bytes& b) {
         PutLe(b, L::Directory(true, L::kClrDirectory), 0x7FFF0000, 4);
         PutLe(b, L::Directory(true, L::kClrDirectory) + 4, 72, 4);
         PutLe(b, LoadConfigDirectory(x64_config) + 4, 0xFFFFFF00, 4);
       }),
       Fault(ImagePart::kLoadConfig, ImageProblem::kOverflow)},
      // Two the loader reads past: the first is the one told.
      {"leftover_clr_directory_then_load_config_unmapped", Damaged(x64_config, [&](Bytes& b) {
         PutLe(b, L::Directory(true, L::kClrDirectory), 0x7FFF0000, 4);
         PutLe(b, L::Directory(true, L::kClrDirectory) + 4, 72, 4);
         PutLe(b, LoadConfigDirectory(x64_config), 0x9000, 4);
       }),
       ReadPast(Runs(k64, k64), ImagePart::kClrHeader, ImageProblem::kUnmapped)},
      // The loader maps raw data from PointerToRawData rounded down to a multiple of 512.
      {"anycpu_text_at_0x201", Damaged(anycpu, [&](Bytes& b) { PutLe(b, TextHeader(anycpu) + 20, 0x201, 4); }),
       Clr(ClrPlatform::kAnyCpu, k64, k64)},
      {"anycpu_text_at_0x3ff", Damaged(anycpu, [&](Bytes& b) { PutLe(b, TextHeader(anycpu) + 20, 0x3FF, 4); }),
       Clr(ClrPlatform::kAnyCpu, k64, k64)},
      {"plain_arm64_load_config_rounded", Damaged(Chpe(kArm64Spec, 0), [&](Bytes& b) {
         PutLe(b, TextHeader(kArm64Spec) + 20, 0x3FF, 4);
         b.resize(0x800, 0);
         PutLe(b, 0x3FF + 0x100, 0xD8, 4);  // what a reader that does not round finds
         PutLe(b, 0x3FF + 0x100 + 0xC8, 0x140003000, 8);
       }),
       Runs(kNo, k64)},
      // Below the page size an image is mapped as the file lies, and nothing is rounded.
      {"low_alignment_kept_as_it_lies", Damaged(anycpu, [&](Bytes& b) {
         PutLe(b, L::kOptionalHeader + 32, 0x40, 4);  // SectionAlignment
         PutLe(b, L::kOptionalHeader + 36, 0x40, 4);  // FileAlignment
         const std::size_t text = TextHeader(anycpu);
         PutLe(b, text + 8, 0x200, 4);
         PutLe(b, text + 12, 0x240, 4);
         PutLe(b, text + 20, 0x240, 4);
         PutLe(b, ClrDirectory(anycpu), 0x240, 4);
         b.resize(0x440, 0);
         PutLe(b, 0x200, 0, 4);
         PutLe(b, 0x240, 72, 4);
         PutLe(b, 0x240 + 16, kIlOnly | k32BitRequired, 4);
       }),
       Clr(ClrPlatform::kX86, k32, k32)},

      // Malformed images: each has its own reason, and none runs.
      // The probe's 248 bytes are there, but the file ends inside the CLR header's directory.
      {"optional_header_past_end", testing::Truncated(MakeImage(kX64), L::kLfanew + 250),
       Fault(ImagePart::kOptionalHeader, ImageProblem::kPastEnd)},
      // 97 sections are taken as Vista and later take them, and then the file ends in the table.
      {"ninety_seven_sections_past_end", Damaged(kX64, [](Bytes& b) { PutLe(b, L::kFileHeader + 2, 97, 2); }),
       Fault(ImagePart::kSectionTable, ImageProblem::kPastEnd)},
      {"section_table_past_end", Damaged(kX64, [](Bytes& b) { PutLe(b, L::kFileHeader + 2, 96, 2); }),
       Fault(ImagePart::kSectionTable, ImageProblem::kPastEnd)},
      {"section_table_behind_a_huge_optional_header",
       Damaged(kX64, [](Bytes& b) { PutLe(b, L::kFileHeader + 16, 0xFFFF, 2); }),
       Fault(ImagePart::kSectionTable, ImageProblem::kPastEnd)},
      // A CLR header that does not lie whole inside the image makes no .NET image: the PE32 i386
      // header decides.
      {"clr_header_address_in_no_section", Damaged(anycpu, [&](Bytes& b) { PutLe(b, ClrDirectory(anycpu), 0x5000, 4); }),
       ReadPast(Runs(k32, k32), ImagePart::kClrHeader, ImageProblem::kUnmapped)},
      {"clr_header_runs_out_of_its_section",
       Damaged(anycpu, [&](Bytes& b) { PutLe(b, ClrDirectory(anycpu), L::kTextRva + L::kTextVirtualSize - 8, 4); }),
       ReadPast(Runs(k32, k32), ImagePart::kClrHeader, ImageProblem::kUnmapped)},
      {"clr_header_size_overflows", Damaged(anycpu, [&](Bytes& b) { PutLe(b, ClrDirectory(anycpu) + 4, 0xFFFFFFFF, 4); }),
       Fault(ImagePart::kClrHeader, ImageProblem::kOverflow)},
      {"clr_header_address_near_4gib", Damaged(anycpu, [&](Bytes& b) { PutLe(b, ClrDirectory(anycpu), 0xFFFFFFF0, 4); }),
       Fault(ImagePart::kClrHeader, ImageProblem::kOverflow)},
      {"section_raw_data_overflows",
       Damaged(anycpu, [&](Bytes& b) {
         PutLe(b, TextHeader(anycpu) + 16, 0x1000, 4);
         PutLe(b, TextHeader(anycpu) + 20, 0xFFFFFF00, 4);
       }),
       Fault(ImagePart::kClrHeader, ImageProblem::kOverflow)},
      {"clr_header_beyond_2gib", Damaged(anycpu, [&](Bytes& b) { PutLe(b, TextHeader(anycpu) + 20, 0x80000000, 4); }),
       Fault(ImagePart::kClrHeader, ImageProblem::kOutOfReach)},
      {"clr_header_past_end", testing::Truncated(MakeImage(anycpu), L::kTextRaw + 40),
       Fault(ImagePart::kClrHeader, ImageProblem::kPastEnd)},
      {"clr_directory_too_small", Damaged(anycpu, [&](Bytes& b) { PutLe(b, ClrDirectory(anycpu) + 4, 8, 4); }),
       Fault(ImagePart::kClrHeader, ImageProblem::kTooSmall)},
      // Beyond the section's raw data the loader maps zeros: a header of zeros is too small.
      {"clr_header_in_zero_filled_part", Damaged(anycpu, [&](Bytes& b) { PutLe(b, ClrDirectory(anycpu), 0x1800, 4); }),
       Fault(ImagePart::kClrHeader, ImageProblem::kTooSmall)},
      // A load configuration outside the image, as in an image whose directories are folded
      // bytes, is read past as the CLR directory is: the machine decides.
      {"load_config_address_in_no_section",
       Damaged(x64_config, [&](Bytes& b) { PutLe(b, LoadConfigDirectory(x64_config), 0x9000, 4); }),
       ReadPast(Runs(k64, k64), ImagePart::kLoadConfig, ImageProblem::kUnmapped)},
      {"load_config_far_outside_the_image",
       Damaged(x64_config, [&](Bytes& b) { PutLe(b, LoadConfigDirectory(x64_config), 0x7FFF0000, 4); }),
       ReadPast(Runs(k64, k64), ImagePart::kLoadConfig, ImageProblem::kUnmapped)},
      {"load_config_size_overflows",
       Damaged(x64_config, [&](Bytes& b) { PutLe(b, LoadConfigDirectory(x64_config) + 4, 0xFFFFFF00, 4); }),
       Fault(ImagePart::kLoadConfig, ImageProblem::kOverflow)},
      {"load_config_past_end", testing::Truncated(MakeImage(x64_config), L::kTextRaw + 0x100 + 100),
       Fault(ImagePart::kLoadConfig, ImageProblem::kPastEnd)},
      // A record that starts inside its section and runs out of it is one fault, whichever of
      // its fields crosses the end: the fields its Size announces, or the Size field itself.
      {"load_config_runs_out_of_its_section", Damaged(x64_config, [&](Bytes& b) {
         PutLe(b, LoadConfigDirectory(x64_config), L::kTextRva + L::kTextVirtualSize - 16, 4);
         PutLe(b, TextHeader(x64_config) + 16, 0x1000, 4);  // all of it in the file
         b.resize(L::kTextRaw + 0x1000, 0);
         PutLe(b, L::kTextRaw + 0x1000 - 16, 0xD8, 4);
       }),
       Fault(ImagePart::kLoadConfig, ImageProblem::kRunsOut)},
      // Past the fields every reader looks at: those the Size announces beyond them count alike.
      {"load_config_later_fields_run_out_of_its_section", Damaged(x64_config, [&](Bytes& b) {
         PutLe(b, LoadConfigDirectory(x64_config), L::kTextRva + L::kTextVirtualSize - 0x100, 4);
         PutLe(b, TextHeader(x64_config) + 16, 0x1000, 4);  // all of it in the file
         b.resize(L::kTextRaw + 0x1000, 0);
         PutLe(b, L::kTextRaw + 0x1000 - 0x100, 0x140, 4);
       }),
       Fault(ImagePart::kLoadConfig, ImageProblem::kRunsOut)},
      {"load_config_size_field_crosses_its_section_end", Damaged(x64_config, [&](Bytes& b) {
         PutLe(b, LoadConfigDirectory(x64_config), L::kTextRva + L::kTextVirtualSize - 2, 4);
         PutLe(b, TextHeader(x64_config) + 16, 0x1000, 4);  // all of it in the file
         b.resize(L::kTextRaw + 0x1000, 0);
         PutLe(b, L::kTextRaw + 0x1000 - 2, 0xD8, 2);
       }),
       Fault(ImagePart::kLoadConfig, ImageProblem::kRunsOut)},
      // Within the virtual size, past the raw data, the loader maps zeros: a Size of zero there
      // announces no fields, and the record is whole.
      {"load_config_size_field_in_zero_filled_part", Damaged(x64_config, [&](Bytes& b) {
         PutLe(b, LoadConfigDirectory(x64_config), L::kTextRva + L::kTextVirtualSize - 16, 4);
       }),
       Runs(k64, k64)},
      // The headers are mapped up to SizeOfHeaders: a record that starts there and runs past it
      // is the same fault; one past them, in no section, is outside the image and read past.
      {"load_config_runs_out_of_the_headers", Damaged(x64_config, [&](Bytes& b) {
         PutLe(b, LoadConfigDirectory(x64_config), 0x200 - 2, 4);
       }),
       Fault(ImagePart::kLoadConfig, ImageProblem::kRunsOut)},
      // A fault found after the CLR header was read still keeps what was learnt.
      {"clr_read_then_load_config_overflow", Damaged(Chpe(anycpu, 0), [&](Bytes& b) {
         PutLe(b, LoadConfigDirectory(anycpu) + 4, 0xFFFFFF00, 4);
       }),
       Fault(ImagePart::kLoadConfig, ImageProblem::kOverflow, ClrPlatform::kAnyCpu)},
      {"clr_read_then_load_config_unmapped", Damaged(Chpe(anycpu, 0), [&](Bytes& b) {
         PutLe(b, LoadConfigDirectory(anycpu), 0x9000, 4);
       }),
       ReadPast(Clr(ClrPlatform::kAnyCpu, k64, k64), ImagePart::kLoadConfig, ImageProblem::kUnmapped)},

      // Not PE32 or PE32+ images at all.
      {"empty_file", Bytes{}, NotAnImage()},
      {"no_mz", testing::BytesOf(std::string(600, 'x')), NotAnImage()},
      {"rom_image", Damaged(kX86, [](Bytes& b) { PutLe(b, L::kOptionalHeader, 0x107, 2); }), NotAnImage()},
      {"no_pe_signature", Damaged(kX64, [](Bytes& b) { PutLe(b, L::kLfanew, 0x00014550, 4); }), NotAnImage()},
      {"negative_lfanew", Damaged(kX64, [](Bytes& b) { PutLe(b, 60, 0xFFFFFFF0, 4); }), NotAnImage()},
  };
  for (Case& c : cases) {
    // The faults and the failures to start run nowhere; the kinds of the faulty ones are exe.
    if (c.expected.problem != ImageProblem::kNone && c.expected.refused) {
      c.expected.x64 = RunsAs::kNo;
      c.expected.arm64 = RunsAs::kNo;
    }
  }
  return cases;
}

class DetailsCases : public ::testing::TestWithParam<Case> {};

void ExpectDetails(const probe::ImageDetails& d, const Expected& e) {
  EXPECT_TRUE(d.opened);
  EXPECT_EQ(d.is_image, e.is_image);
  EXPECT_EQ(d.hybrid, e.hybrid);
  EXPECT_EQ(probe::ClrPlatformOf(d), e.clr);
  EXPECT_EQ(probe::RunsOnX64Windows(d), e.x64);
  EXPECT_EQ(probe::RunsOnArm64Windows(d), e.arm64);
  EXPECT_EQ(d.fault_part, e.part);
  EXPECT_EQ(d.fault, e.problem);
  EXPECT_EQ(d.loader_refuses, e.problem != ImageProblem::kNone && e.refused);
  EXPECT_EQ(d.optional_header_read, e.is_image);
  if (e.is_image) {
    EXPECT_EQ(probe::KindOf(d), e.kind);
  }
}

TEST_P(DetailsCases, ReadsWithinItsBudget) {
  const Case& c = GetParam();
  testing::MemoryFileAccess files;
  files.Add("image", c.bytes);

  ExpectDetails(probe::ReadImageDetails(files, "image"), c.expected);

  const auto& counts = files.counts();
  EXPECT_EQ(counts.opens, 1);
  EXPECT_EQ(counts.closes, 1);
  EXPECT_EQ(files.open_handles(), 0);
  // DOS header, NT headers with the start of the section table, the rest of a long table, CLR
  // header, load configuration: each at most once.
  const std::size_t sections = c.bytes.size() >= L::kFileHeader + 4
                                   ? std::size_t{c.bytes[L::kFileHeader + 2]} + 256 * std::size_t{c.bytes[L::kFileHeader + 3]}
                                   : 0;
  const std::size_t table = 40 * sections;
  EXPECT_LE(counts.reads, probe::kDetailsMaxReads);
  EXPECT_LE(counts.seeks, 4);
  EXPECT_LE(counts.largest_request, std::max(probe::kDetailsHeadRead, table));
  EXPECT_LE(counts.bytes_read, 64u + probe::kDetailsHeadRead + table + 72u + 208u);
}

// The probe's answer from the details reader's open is the plain probe's, on every fixture.
TEST_P(DetailsCases, ProbeAnswerIsThePlainProbes) {
  const Case& c = GetParam();
  testing::MemoryFileAccess files;
  files.Add("image", c.bytes);
  const probe::ProbeOutcome plain = probe::ProbeExecutable(files, "image");
  const probe::ProbedImage probed = probe::ProbeImage(files, "image");
  EXPECT_EQ(probed.outcome.bitness, plain.bitness);
  EXPECT_EQ(probed.outcome.reason, plain.reason);
  EXPECT_EQ(probed.outcome.magic, plain.magic);
  EXPECT_EQ(probed.details.is_image, plain.bitness != 0);
}

TEST_P(DetailsCases, RealFileReadsTheSame) {
  const Case& c = GetParam();
  testing::TempDir dir;
  const std::string path = dir.Write("image.bin", c.bytes);
  ExpectDetails(probe::ReadImageDetails(probe::SystemFileAccess(), path.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DetailsCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(DetailsReader, FieldsOfTheHeaders) {
  testing::MemoryFileAccess files;
  files.Add("image", MakeImage(Subsystem(Dll(kArm64Spec), 2)));
  const probe::ImageDetails d = probe::ReadImageDetails(files, "image");
  EXPECT_EQ(d.magic, 0x20B);
  EXPECT_EQ(d.machine, kArm64);
  EXPECT_EQ(d.characteristics, 0x2022);
  EXPECT_EQ(d.subsystem, 2);
  EXPECT_FALSE(d.has_clr_header);
}

TEST(DetailsReader, OpenFailureLeavesNothingOpen) {
  testing::MemoryFileAccess files;
  const probe::ImageDetails d = probe::ReadImageDetails(files, "missing");
  EXPECT_FALSE(d.opened);
  EXPECT_EQ(d.open_failure, probe::OpenFailure::kNotFound);
  EXPECT_EQ(probe::RunsOnX64Windows(d), RunsAs::kUnknown);
  EXPECT_EQ(files.counts().closes, 0);
}

// Windows Vista and later take as many sections as NumberOfSections counts. The table is read
// with the headers while it fits in the head read, else whole in one read more: the CLR header in
// the last section is found within the read budget whatever the count.
TEST(DetailsReader, LastOfManySectionsIsFound) {
  for (const std::size_t count : {std::size_t{18}, std::size_t{96}, std::size_t{97}, std::size_t{8192},
                                  std::size_t{65535}}) {
    testing::MemoryFileAccess files;
    files.Add("image", testing::WithSections(Managed(kX86, kIlOnly | k32BitRequired), count));
    const probe::ImageDetails d = probe::ReadImageDetails(files, "image");
    EXPECT_EQ(d.fault, ImageProblem::kNone) << count;
    EXPECT_EQ(probe::ClrPlatformOf(d), ClrPlatform::kX86) << count;
    EXPECT_EQ(probe::RunsOnX64Windows(d), RunsAs::k32) << count;
    const bool in_head = L::SectionTable(false) - L::kLfanew + 40 * count <= probe::kDetailsHeadRead;
    EXPECT_EQ(files.counts().reads, in_head ? 3 : 4) << count;
    EXPECT_EQ(files.counts().opens, 1);
  }
}

}  // namespace
}  // namespace quorvel
