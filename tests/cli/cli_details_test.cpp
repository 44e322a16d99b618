// quorvel-probe --details: the seven fields in TSV and JSON lines, every word each field can
// take, the --require conditions on them, and the default output left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/options.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/pe_image_fixtures.h"
#include "tests/cli/scripted_file_access.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::ImagePlan;
using testing::MakeImage;
using testing::PutLe;
namespace L = testing::image_layout;

// Builds the plan most cases start from. The default characteristics 0x0022 and subsystem 3 are
// the ones the table expects to read as exe and windows-cui; machine 0x014C reads as i386, 0x8664
// as amd64 and 0xAA64 as arm64.
ImagePlan Plan(std::uint16_t machine, bool pe32plus, std::uint16_t characteristics = 0x0022,
               std::uint16_t subsystem = 3) {
  ImagePlan plan;
  plan.machine = machine;
  plan.pe32plus = pe32plus;
  plan.characteristics = characteristics;
  plan.subsystem = subsystem;
  return plan;
}

// Takes the plan by value, so the shared constants kX86, kX64 and kArm64 stay native. Even flags 0
// make a managed image: mixed_mode_amd64 expects the clr word amd64. Flags 0x1, 0x3 and 0x20003 on
// kX86 give anycpu, x86 and anycpu-prefer32.
ImagePlan Managed(ImagePlan plan, std::uint32_t flags) {
  plan.clr_flags = flags;
  return plan;
}

// Gives the plan a nonzero CHPE pointer, with one value for PE32+ plans and another for PE32. The
// table expects it to turn amd64 into arm64ec, arm64 into arm64x and i386 into i386-chpe.
ImagePlan Chpe(ImagePlan plan) {
  plan.chpe = plan.pe32plus ? 0x140003000 : 0x403000;
  return plan;
}

// Writes one little-endian field of `width` bytes over a good image. For example, Damaged(kX64,
// L::kFileHeader + 2, 200, 2) sets the section count to 200, which the table expects to report as
// section-table:past-end.
Bytes Damaged(const ImagePlan& plan, std::size_t offset, std::uint32_t value, std::size_t width = 4) {
  Bytes bytes = MakeImage(plan);
  PutLe(bytes, offset, value, width);
  return bytes;
}

// This is 0x0022 with the 0x2000 bit added. Every plan that carries it is expected to read as dll.
constexpr std::uint16_t kDll = 0x2022;

// Zeroes both the section count and SizeOfOptionalHeader. The table expects
// optional-header:too-small, but machine, kind, subsystem and runs-as are still reported, because
// the optional header is read at its fixed place.
Bytes NoOptionalHeaderSize(const ImagePlan& plan) {
  Bytes bytes = MakeImage(plan);
  PutLe(bytes, L::kFileHeader + 2, 0, 2);   // no sections: the table would be the optional header
  PutLe(bytes, L::kFileHeader + 16, 0, 2);  // SizeOfOptionalHeader
  return bytes;
}

// An x64 image whose load configuration starts 16 bytes (its Size announcing the fields that
// run past the end) or 2 bytes (its Size field itself crossing it) before the end of its section.
Bytes LoadConfigCrossingItsSectionEnd(std::uint32_t bytes_left, std::uint16_t characteristics = 0x0022) {
  // Plain amd64 with a zero CHPE pointer, so that the runs-as words depend only on whether the
  // load configuration is accepted.
  ImagePlan plan = Plan(0x8664, true, characteristics);
  plan.chpe = 0;
  Bytes bytes = MakeImage(plan);
  // The RVA just past the section's virtual size. With bytes_left 16, the load-config directory
  // points 16 bytes before it.
  const std::uint32_t section_end = L::kTextRva + L::kTextVirtualSize;
  PutLe(bytes, L::Directory(true, 10), section_end - bytes_left, 4);
  PutLe(bytes, L::SectionTable(true) + 16, L::kTextVirtualSize, 4);  // the whole section in the file
  // Cuts the file exactly at the section end. The crossing is then the section's end and not the
  // file's, and the expected word is load-config:runs-out rather than past-end.
  bytes.resize(L::kTextRaw + L::kTextVirtualSize, 0);
  // Writes the Size field 0xD8, at most bytes_left bytes wide so the write stays inside the
  // buffer. With 16, the whole field fits and announces more than is left. With 2, only its low
  // two bytes fit, and the field itself crosses the end.
  PutLe(bytes, L::kTextRaw + L::kTextVirtualSize - bytes_left, 0xD8, bytes_left < 4 ? bytes_left : 4);
  return bytes;
}

// Leftover bytes in the CLR directory of a native image: an address far past SizeOfImage.
Bytes LeftoverClrDirectory(const ImagePlan& plan) {
  // Keeps the machine's own CLR flag state and leaves only the directory entry behind.
  Bytes bytes = MakeImage(plan);
  PutLe(bytes, L::Directory(plan.pe32plus, L::kClrDirectory), 0x7FFF0000, 4);
  // The size 0x48 is the same 72 used as a CLR header's size below. It is not the 16 that makes
  // clr-header:too-small, so only the address can be the reported problem, and the expected word
  // is clr-header:unmapped.
  PutLe(bytes, L::Directory(plan.pe32plus, L::kClrDirectory) + 4, 0x48, 4);
  return bytes;
}

// A plain ARM64 program whose load configuration says no hybrid metadata. Its section's
// PointerToRawData is 0x3FF, which the loader rounds down to 0x200; 0x1FF bytes further on lie
// bytes that would read as a load configuration with a CHPE pointer.
Bytes PlainArm64WithRawPointer0x3ff() {
  ImagePlan plan;
  plan.machine = 0xAA64;
  plan.pe32plus = true;
  plan.characteristics = 0x0022;
  plan.chpe = 0;
  Bytes bytes = MakeImage(plan);
  // Sets PointerToRawData, field +20 of the first section header, to 0x3FF.
  PutLe(bytes, L::SectionTable(true) + 20, 0x3FF, 4);
  // A reader that skipped the rounding would look at 0x3FF + 0x100 = 0x4FF, instead of the 0x200 +
  // 0x100 = 0x300 the loader uses.
  const std::size_t misread = 0x3FF + 0x100;
  // Makes the file reach 0x800, so that the misread spot and its 8-byte field at +0xC8 (ending at
  // 0x5CF) lie inside it.
  bytes.resize(0x800, 0);
  // A Size of 0xD8 announces the field at +0xC8, which ends at +0xD0, so the decoy would be read
  // in full.
  PutLe(bytes, misread, 0xD8, 4);
  // The expected word is plain arm64 and not arm64x. That passes only if this nonzero pointer is
  // never read, which means the rounding was applied.
  PutLe(bytes, misread + 0xC8, 0x140003000, 8);
  return bytes;
}

// An AnyCPU image of low alignment (SectionAlignment and FileAlignment 0x40): its section lies
// at 0x240 both in the file and in memory, and its CLR header at the start of it.
Bytes LowAlignmentAnyCpuAt0x240() {
  ImagePlan plan;
  // A default plan, which the expectation reads as PE32 i386, with CLR flags 0x1.
  plan.clr_flags = 0x1;
  Bytes bytes = MakeImage(plan);
  PutLe(bytes, L::kOptionalHeader + 32, 0x40, 4);  // SectionAlignment
  PutLe(bytes, L::kOptionalHeader + 36, 0x40, 4);  // FileAlignment
  PutLe(bytes, L::kOptionalHeader + 60, 0x240, 4);  // SizeOfHeaders
  const std::size_t text = L::SectionTable(false);
  // These four fields are VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData. Raw and
  // virtual placement are both 0x200 bytes at 0x240, so an unrounded mapping puts RVA 0x240 at
  // file offset 0x240.
  PutLe(bytes, text + 8, 0x200, 4);
  PutLe(bytes, text + 12, 0x240, 4);
  PutLe(bytes, text + 16, 0x200, 4);
  PutLe(bytes, text + 20, 0x240, 4);
  // Points the CLR directory at RVA 0x240, the section's first byte.
  PutLe(bytes, L::Directory(false, L::kClrDirectory), 0x240, 4);
  // 0x440 = 0x240 + 0x200, so the file ends exactly at the section's end.
  bytes.resize(0x440, 0);
  // A reader that rounded 0x240 down to 0x200 would look for the header here. These zeros mean
  // only the unrounded reading finds a CLR header and yields anycpu.
  std::fill(bytes.begin() + 0x200, bytes.begin() + 0x240, std::uint8_t{0});
  // The header's cb field is 72, a full-size header.
  PutLe(bytes, 0x240, 72, 4);
  // The Flags field at +16 is set to 0x1, the same value the plan would give, so the expected clr
  // word is anycpu.
  PutLe(bytes, 0x240 + 16, 0x1, 4);
  return bytes;
}

// One file and the seven detail words expected after its path; name becomes the test's name.
struct WordsCase {
  const char* name;
  Bytes bytes;
  std::string fields;  // the seven words after the path, tab-separated
};

// gtest prints parameters through this function. Printing only the name keeps a failure report
// from dumping the whole image.
void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }

class DetailWordsCases : public ::testing::TestWithParam<WordsCase> {};

TEST_P(DetailWordsCases, TsvFieldsAfterThePath) {
  testing::ScriptedFileAccess files;
  files.Add("f", GetParam().bytes);
  const testing::ToolResult result = testing::RunTool({"--details", "f"}, files);
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  // Takes the first column from the tool's own output and pins everything after it. This checks
  // the path and the seven words, and that nothing follows, without fixing the bitness column
  // here.
  const std::string line = result.out.substr(0, result.out.find('\t')) + "\tf\t" + GetParam().fields + "\n";
  EXPECT_EQ(result.out, line);
  // Every file the tool opened has been closed again.
  EXPECT_EQ(files.open_handles(), 0);
}

// kX86 uses characteristics 0x0102 in place of the default 0x0022. The x86 cases below start from
// it.
const ImagePlan kX86 = Plan(0x014C, false, 0x0102);
const ImagePlan kX64 = Plan(0x8664, true);
const ImagePlan kArm64 = Plan(0xAA64, true);

// The seven words are machine, kind, subsystem, clr, runs-as, runs-as-arm64 and layout, in the
// order of the JSON members. The lambda names each test after its case, so every name must be
// unique and made of letters, digits and underscores. A malformed image still names what can be
// read, while a non-image gives "-" everywhere.
INSTANTIATE_TEST_SUITE_P(
    Cli, DetailWordsCases,
    ::testing::Values(
        // machine
        WordsCase{"i386", MakeImage(kX86), "i386\texe\twindows-cui\t-\t32\t32\tok"},
        WordsCase{"amd64", MakeImage(kX64), "amd64\texe\twindows-cui\t-\t64\t64\tok"},
        WordsCase{"arm64", MakeImage(kArm64), "arm64\texe\twindows-cui\t-\tno\t64\tok"},
        WordsCase{"armnt", MakeImage(Plan(0x01C4, false)), "armnt\texe\twindows-cui\t-\tno\tno\tok"},
        WordsCase{"thumb", MakeImage(Plan(0x01C2, false, 0x0102, 10)), "thumb\tefi\tefi-application\t-\tno\tno\tok"},
        WordsCase{"ia64", MakeImage(Plan(0x0200, true)), "ia64\texe\twindows-cui\t-\tno\tno\tok"},
        WordsCase{"riscv64", MakeImage(Plan(0x5064, true, 0x0022, 10)), "riscv64\tefi\tefi-application\t-\tno\tno\tok"},
        WordsCase{"loongarch64", MakeImage(Plan(0x6264, true, 0x0022, 10)),
                  "loongarch64\tefi\tefi-application\t-\tno\tno\tok"},
        WordsCase{"ebc", MakeImage(Plan(0x0EBC, false, 0x0102, 11)), "ebc\tefi\tefi-boot-service-driver\t-\tno\tno\tok"},
        WordsCase{"unnamed_machine_in_hex", MakeImage(Plan(0x1234, true)), "0x1234\texe\twindows-cui\t-\tno\tno\tok"},
        WordsCase{"arm64ec", MakeImage(Chpe(kX64)), "arm64ec\texe\twindows-cui\t-\tno\t64\tok"},
        WordsCase{"arm64x_dll", MakeImage(Chpe(Plan(0xAA64, true, kDll))), "arm64x\tdll\twindows-cui\t-\tno\t64\tok"},
        WordsCase{"i386_chpe", MakeImage(Chpe(kX86)), "i386-chpe\texe\twindows-cui\t-\tno\t32\tok"},
        // kind and subsystem
        WordsCase{"gui_dll", MakeImage(Plan(0x8664, true, kDll, 2)), "amd64\tdll\twindows-gui\t-\t64\t64\tok"},
        WordsCase{"driver", MakeImage(Plan(0x8664, true, 0x0022, 1)), "amd64\tdriver\tnative\t-\tno\tno\tok"},
        WordsCase{"efi_runtime_driver", MakeImage(Plan(0xAA64, true, 0x0022, 12)),
                  "arm64\tefi\tefi-runtime-driver\t-\tno\tno\tok"},
        WordsCase{"efi_rom", MakeImage(Plan(0x8664, true, 0x0022, 13)), "amd64\tefi\tefi-rom\t-\tno\tno\tok"},
        WordsCase{"posix", MakeImage(Plan(0x014C, false, 0x0102, 7)), "i386\texe\tposix-cui\t-\tno\tno\tok"},
        WordsCase{"boot_application", MakeImage(Plan(0x8664, true, 0x0022, 16)),
                  "amd64\texe\twindows-boot-application\t-\tno\tno\tok"},
        WordsCase{"unnamed_subsystem_in_hex", MakeImage(Plan(0x8664, true, kDll, 0x63)), "amd64\tdll\t0x0063\t-\t64\t64\tok"},
        // clr
        WordsCase{"anycpu", MakeImage(Managed(kX86, 0x1)), "i386\texe\twindows-cui\tanycpu\t64\t64\tok"},
        WordsCase{"anycpu_prefer32", MakeImage(Managed(kX86, 0x20003)),
                  "i386\texe\twindows-cui\tanycpu-prefer32\t32\t32\tok"},
        WordsCase{"x86", MakeImage(Managed(kX86, 0x3)), "i386\texe\twindows-cui\tx86\t32\t32\tok"},
        WordsCase{"mixed_mode_amd64", MakeImage(Managed(kX64, 0x0)), "amd64\texe\twindows-cui\tamd64\t64\t64\tok"},
        WordsCase{"il_for_arm64", MakeImage(Managed(kArm64, 0x1)), "arm64\texe\twindows-cui\tarm64\tno\t64\tok"},
        // layout
        // The loader reads the optional header at its fixed place: SizeOfOptionalHeader only places
        // the section table, which then overlaps the optional header.
        WordsCase{"optional_header_too_small", Damaged(kX64, L::kFileHeader + 16, 100, 2),
                  "amd64\texe\twindows-cui\t-\t64\t64\toptional-header:too-small"},
        WordsCase{"size_of_optional_header_zero", NoOptionalHeaderSize(Plan(0x8664, true, 0x0022, 2)),
                  "amd64\texe\twindows-gui\t-\t64\t64\toptional-header:too-small"},
        WordsCase{"size_of_optional_header_zero_dll", NoOptionalHeaderSize(Plan(0x014C, false, 0x2102)),
                  "i386\tdll\twindows-cui\t-\t32\t32\toptional-header:too-small"},
        // Windows Vista and later load as many sections as the field counts.
        WordsCase{"two_hundred_sections_past_end", Damaged(kX64, L::kFileHeader + 2, 200, 2),
                  "amd64\texe\twindows-cui\t-\tno\tno\tsection-table:past-end"},
        WordsCase{"clr_header_in_section_97", testing::WithSections(Managed(kX86, 0x1), 97),
                  "i386\texe\twindows-cui\tanycpu\t64\t64\tok"},
        WordsCase{"clr_header_in_section_8192", testing::WithSections(Managed(kX86, 0x3), 8192),
                  "i386\texe\twindows-cui\tx86\t32\t32\tok"},
        WordsCase{"clr_header_in_section_65535", testing::WithSections(Managed(kX86, 0x1), 65535),
                  "i386\texe\twindows-cui\tanycpu\t64\t64\tok"},
        // A section's raw data starts at its PointerToRawData rounded down to a multiple of 512.
        WordsCase{"anycpu_text_at_0x201", Damaged(Managed(kX86, 0x1), L::SectionTable(false) + 20, 0x201),
                  "i386\texe\twindows-cui\tanycpu\t64\t64\tok"},
        WordsCase{"arm64_rdata_one_byte_short_of_a_boundary", PlainArm64WithRawPointer0x3ff(),
                  "arm64\texe\twindows-cui\t-\tno\t64\tok"},
        // Below the page size the image is mapped as the file lies: no rounding.
        WordsCase{"low_alignment_raw_pointer_kept", LowAlignmentAnyCpuAt0x240(),
                  "i386\texe\twindows-cui\tanycpu\t64\t64\tok"},
        WordsCase{"section_table_past_end", Damaged(kX64, L::kFileHeader + 2, 90, 2),
                  "amd64\texe\twindows-cui\t-\tno\tno\tsection-table:past-end"},
        // A CLR directory whose header lies outside the image is one the loader does not use: the
        // machine decides, and the layout word tells of it.
        WordsCase{"clr_header_unmapped", Damaged(Managed(kX86, 1), L::Directory(false, 14), 0x7000),
                  "i386\texe\twindows-cui\t-\t32\t32\tclr-header:unmapped"},
        WordsCase{"native_x64_with_leftover_clr_directory", LeftoverClrDirectory(Plan(0x8664, true)),
                  "amd64\texe\twindows-cui\t-\t64\t64\tclr-header:unmapped"},
        WordsCase{"leftover_clr_directory_and_hybrid_metadata", LeftoverClrDirectory(Chpe(kArm64)),
                  "arm64x\texe\twindows-cui\t-\tno\t64\tclr-header:unmapped"},
        WordsCase{"clr_header_overflow", Damaged(Managed(kX86, 1), L::Directory(false, 14) + 4, 0xFFFFF800),
                  "i386\texe\twindows-cui\t-\tno\tno\tclr-header:overflow"},
        WordsCase{"clr_header_too_small", Damaged(Managed(kX86, 1), L::Directory(false, 14) + 4, 16),
                  "i386\texe\twindows-cui\t-\tno\tno\tclr-header:too-small"},
        WordsCase{"clr_header_out_of_reach", Damaged(Managed(kX86, 1), L::SectionTable(false) + 20, 0x90000000),
                  "i386\texe\twindows-cui\t-\tno\tno\tclr-header:out-of-reach"},
        // A load configuration that starts in its section and runs out of it is refused, whether
        // the fields its Size announces or the Size field itself cross the end; one that starts
        // outside the image is read past.
        WordsCase{"load_config_fields_run_out", LoadConfigCrossingItsSectionEnd(16),
                  "amd64\texe\twindows-cui\t-\tno\tno\tload-config:runs-out"},
        WordsCase{"load_config_size_field_runs_out", LoadConfigCrossingItsSectionEnd(2),
                  "amd64\texe\twindows-cui\t-\tno\tno\tload-config:runs-out"},
        WordsCase{"load_config_outside_the_image", Damaged(Chpe(kX64), L::Directory(true, 10), 0x9000),
                  "amd64\texe\twindows-cui\t-\t64\t64\tload-config:unmapped"},
        WordsCase{"load_config_past_end", testing::Truncated(MakeImage(Chpe(kArm64)), L::kTextRaw + 0x110),
                  "arm64\texe\twindows-cui\t-\tno\tno\tload-config:past-end"},
        // Not an image: every field "-".
        WordsCase{"text_file", testing::BytesOf(std::string(300, 't')), "-\t-\t-\t-\t-\t-\t-"},
        WordsCase{"rom_image", Damaged(kX86, L::kOptionalHeader, 0x107, 2), "-\t-\t-\t-\t-\t-\t-"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// With --explain, the reason column sits between the path and the seven words. An open that fails
// gives bitness 0, the reason cannot-open:in-use and seven "-". No --require is given, so the exit
// code is 0 despite that file.
TEST(CliDetails, ColumnsFollowTheReasonWithExplain) {
  testing::ScriptedFileAccess files;
  files.Add("a.dll", MakeImage(Managed(Plan(0x014C, false, 0x2102), 0x1)));
  files.Refuse("held.exe", probe::OpenFailure::kInUse);
  const testing::ToolResult result = testing::RunTool({"--explain", "--details", "a.dll", "held.exe"}, files);
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  EXPECT_EQ(result.out,
            "32\ta.dll\tpe32\ti386\tdll\twindows-cui\tanycpu\t64\t64\tok\n"
            "0\theld.exe\tcannot-open:in-use\t-\t-\t-\t-\t-\t-\t-\n");
}

// In JSON lines, a field that does not apply, such as the clr of a native image or every field of
// a non-image, is null rather than "-". runs-as and runs-as-arm64 are strings, while bitness stays
// a number.
TEST(CliDetails, JsonMembersWithNullWhereAFieldDoesNotApply) {
  testing::ScriptedFileAccess files;
  files.Add("x.exe", MakeImage(kX64));
  files.Add("m.exe", MakeImage(Managed(kX86, 0x20003)));
  files.Add("t.txt", testing::BytesOf("plain text"));
  const testing::ToolResult result = testing::RunTool({"--format=jsonl", "--details", "x.exe", "m.exe", "t.txt"}, files);
  EXPECT_EQ(result.exit_code, cli::kExitOk);
  EXPECT_EQ(result.out,
            "{\"path\":\"x.exe\",\"bitness\":64,\"reason\":\"pe32+\",\"machine\":\"amd64\",\"kind\":\"exe\","
            "\"subsystem\":\"windows-cui\",\"clr\":null,\"runs-as\":\"64\",\"runs-as-arm64\":\"64\",\"layout\":\"ok\"}\n"
            "{\"path\":\"m.exe\",\"bitness\":32,\"reason\":\"pe32\",\"machine\":\"i386\",\"kind\":\"exe\","
            "\"subsystem\":\"windows-cui\",\"clr\":\"anycpu-prefer32\",\"runs-as\":\"32\",\"runs-as-arm64\":\"32\","
            "\"layout\":\"ok\"}\n"
            "{\"path\":\"t.txt\",\"bitness\":0,\"reason\":\"short-dos-header\",\"machine\":null,\"kind\":null,"
            "\"subsystem\":null,\"clr\":null,\"runs-as\":null,\"runs-as-arm64\":null,\"layout\":null}\n");
}

// Without --details nothing changes: the same lines as before, and each file opened once.
TEST(CliDetails, DefaultOutputAndReadsUnchanged) {
  testing::ScriptedFileAccess files;
  files.Add("x.exe", MakeImage(Managed(kX86, 0x1)));
  files.Add("t.txt", testing::BytesOf("plain text"));
  EXPECT_EQ(testing::RunTool({"x.exe", "t.txt"}, files).out, "32\tx.exe\n0\tt.txt\n");
  // Two files give two opens: the plain output reads each file once.
  EXPECT_EQ(files.opens_asked(), 2);
  // Without --details, the JSON line keeps only path, bitness and reason.
  EXPECT_EQ(testing::RunTool({"--format", "jsonl", "x.exe"}, files).out,
            "{\"path\":\"x.exe\",\"bitness\":32,\"reason\":\"pe32\"}\n");
}

// The probe and the details reader share one open of each file.
TEST(CliDetails, EachFileIsOpenedOnce) {
  testing::ScriptedFileAccess files;
  files.Add("x.exe", MakeImage(kX64));
  files.Add("t.txt", testing::BytesOf("plain text"));
  (void)testing::RunTool({"--details", "x.exe", "t.txt", "gone"}, files);  // the counts tell
  EXPECT_EQ(files.opens_asked(), 3);
  // Every open, including the one for the file that has no details, was closed.
  EXPECT_EQ(files.open_handles(), 0);
}

// The arguments to run, including any --require, and the exit code expected after all output lines
// are written.
struct GateCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
};

class DetailGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(DetailGate, ExitCodeAfterEveryLineWithItsFields) {
  testing::ScriptedFileAccess files;
  files.Add("x64.dll", MakeImage(Plan(0x8664, true, kDll)));
  files.Add("anycpu.dll", MakeImage(Managed(Plan(0x014C, false, 0x2102), 0x1)));
  files.Add("prefer32.dll", MakeImage(Managed(Plan(0x014C, false, 0x2102), 0x20003)));
  files.Add("x86.dll", MakeImage(Plan(0x014C, false, 0x2102)));
  files.Add("arm64.dll", MakeImage(Plan(0xAA64, true, kDll)));
  files.Add("arm64x.dll", MakeImage(Chpe(Plan(0xAA64, true, kDll))));
  files.Add("arm64ec.dll", MakeImage(Chpe(Plan(0x8664, true, kDll))));
  files.Add("broken.dll", Damaged(Plan(0x8664, true, kDll), L::kFileHeader + 2, 90, 2));
  files.Add("readme.txt", testing::BytesOf("plain text"));
  files.Add("launcher.exe", PlainArm64WithRawPointer0x3ff());
  files.Add("fields-run-out.dll", LoadConfigCrossingItsSectionEnd(16, kDll));
  files.Add("size-runs-out.dll", LoadConfigCrossingItsSectionEnd(2, kDll));
  const testing::ToolResult result = testing::RunTool(GetParam().args, files);
  // On failure, the output and errors are printed too, to show which line broke the condition.
  EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.out << result.err;
  // A condition that does not hold shows only in the exit code, never on the error stream.
  EXPECT_EQ(result.err, "");
  // Every file name in the fixture and in the cases has a dot, while flags and conditions do not.
  // So counting dotted arguments gives the number of paths, including gone.dll, which still gets
  // its own line.
  std::size_t paths = 0;
  for (const std::string& arg : GetParam().args) {
    if (arg.find('.') != std::string::npos) ++paths;
  }
  const std::vector<std::string> lines = testing::Lines(result.out);
  ASSERT_EQ(lines.size(), paths) << result.out;
  for (const std::string& line : lines) {
    // A condition shows the fields it is about: path plus seven.
    EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')), 8u) << line;
  }
}

// Exit 1 as soon as any file fails any condition, and 0 when all hold. A value "-" added to a
// condition, as in unless_allowed, accepts a file that is not an image.
INSTANTIATE_TEST_SUITE_P(
    Cli, DetailGate,
    ::testing::Values(
        // "Every file runs as, or loads into, a 64-bit x86-64 process."
        GateCase{"x64_and_anycpu_load", {"--require", "runs-as=64", "x64.dll", "anycpu.dll"}, 0},
        GateCase{"prefer32_dll_does_not", {"--require", "runs-as=64", "x64.dll", "prefer32.dll"}, 1},
        GateCase{"native_x86_does_not", {"--require=runs-as=64", "x86.dll", "x64.dll"}, 1},
        GateCase{"arm64_does_not", {"--require=runs-as=64", "arm64.dll"}, 1},
        GateCase{"arm64ec_does_not", {"--require=runs-as=64", "arm64ec.dll"}, 1},
        GateCase{"malformed_does_not", {"--require=runs-as=64", "broken.dll"}, 1},
        GateCase{"a_text_file_does_not", {"--require=runs-as=64", "x64.dll", "readme.txt"}, 1},
        GateCase{"unless_allowed", {"--require=runs-as=64,-", "x64.dll", "readme.txt"}, 0},
        GateCase{"missing_file", {"--require=runs-as=64", "gone.dll"}, 1},
        GateCase{"load_config_fields_run_out", {"--require=runs-as=64", "fields-run-out.dll"}, 1},
        GateCase{"load_config_size_field_runs_out", {"--require=runs-as=64", "size-runs-out.dll"}, 1},
        // "Every file is native ARM64 or ARM64X."
        GateCase{"arm64_and_arm64x", {"--require", "machine=arm64,arm64x", "arm64.dll", "arm64x.dll"}, 0},
        GateCase{"arm64ec_is_not_native", {"--require", "machine=arm64,arm64x", "arm64.dll", "arm64ec.dll"}, 1},
        GateCase{"x64_is_not", {"--require", "machine=arm64,arm64x", "x64.dll"}, 1},
        GateCase{"plain_arm64_with_rounded_raw_pointer", {"--require", "machine=arm64", "launcher.exe"}, 0},
        // Every condition must hold.
        GateCase{"two_conditions_met", {"--require", "runs-as-arm64=64", "--require", "kind=dll", "arm64x.dll"}, 0},
        GateCase{"second_condition_fails", {"--require", "runs-as-arm64=64", "--require", "clr=anycpu", "arm64x.dll"}, 1},
        GateCase{"layout_ok", {"--require", "layout=ok", "x64.dll", "broken.dll"}, 1},
        GateCase{"with_bitness", {"--require", "64", "--require", "runs-as=64", "x64.dll", "anycpu.dll"}, 1},
        GateCase{"details_given_too", {"--details", "--require", "clr=anycpu", "anycpu.dll"}, 0}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A --require value, and the part of it the error message must quote.
struct BadCondition {
  const char* name;
  std::string value;
  std::string message_part;
};

class BadConditions : public ::testing::TestWithParam<BadCondition> {};

// A condition that can never hold is a usage error, before anything is probed.
TEST_P(BadConditions, RejectedWithExitTwo) {
  testing::ScriptedFileAccess files;
  files.Add("x.dll", MakeImage(kX64));
  const testing::ToolResult result = testing::RunTool({"--require", GetParam().value, "x.dll"}, files);
  EXPECT_EQ(result.exit_code, cli::kExitUsage);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message_part), std::string::npos) << result.err;
  EXPECT_EQ(files.opens_asked(), 0);
}

// The cases show that a hex machine is accepted only as an unnamed, lower-case one. 0x8664 already
// has a name, and 0xABCD is upper case, so both are refused, as is an empty value or an empty
// field.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadConditions,
    ::testing::Values(BadCondition{"unknown_field", "arch=arm64", "'arch'"},
                      BadCondition{"misspelt_machine", "machine=aarch64", "'aarch64'"},
                      BadCondition{"runs_as_x64", "runs-as=x64", "'x64'"},
                      BadCondition{"one_bad_value_of_two", "kind=exe,program", "'program'"},
                      BadCondition{"empty_value", "kind=", "''"},
                      BadCondition{"hex_of_a_named_machine", "machine=0x8664", "'0x8664'"},
                      BadCondition{"upper_case_hex", "machine=0xABCD", "'0xABCD'"},
                      BadCondition{"layout_bad_problem", "layout=section-table:missing", "'section-table:missing'"},
                      // Since Windows Vista no section count is too many.
                      BadCondition{"layout_too_many_sections", "layout=section-table:too-many",
                                   "'section-table:too-many'"},
                      BadCondition{"empty_field", "=64", "''"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Both the "--require X" and "--require=X" forms parse. The conditions keep their command-line
// order, each with its values in order. A condition turns on details but sets no required bitness.
TEST(CliDetails, ConditionsAreParsedInOrderAndImplyDetails) {
  const char* argv[] = {"quorvel-probe", "--require", "machine=arm64,arm64x,0x1234", "--require=runs-as-arm64=64",
                        "x"};
  const cli::ParsedArguments parsed = cli::ParseArguments(5, argv);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.details);
  EXPECT_EQ(parsed.options.required_bitness, 0);
  ASSERT_EQ(parsed.options.conditions.size(), 2u);
  EXPECT_EQ(parsed.options.conditions[0],
            (cli::FieldCondition{cli::DetailField::kMachine, {"arm64", "arm64x", "0x1234"}}));
  EXPECT_EQ(parsed.options.conditions[1], (cli::FieldCondition{cli::DetailField::kRunsAsArm64, {"64"}}));
}

// The help must mention every field, every layout part and problem word, and both example gates.
TEST(CliDetails, HelpDocumentsTheFieldsTheirWordsAndTheGates) {
  const std::string_view help = cli::HelpText();
  for (const char* text : {"--details", "--require FIELD=VALUE", "machine", "kind", "subsystem", "clr", "runs-as",
                           "runs-as-arm64", "layout", "arm64ec", "arm64x", "i386-chpe", "anycpu-prefer32", "driver",
                           "efi", "optional-header", "section-table", "clr-header", "load-config", "too-small",
                           "past-end", "unmapped", "overflow", "out-of-reach", "runs-out",
                           "--require runs-as=64", "--require machine=arm64,arm64x"}) {
    EXPECT_NE(help.find(text), std::string_view::npos) << text;
  }
}

}  // namespace
}  // namespace quorvel
