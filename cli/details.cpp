// The words of quorvel-probe --details and the conditions --require puts on them.
#include "cli/details.h"

#include <algorithm>
#include <type_traits>

#include "cli/text.h"
#include "probe/pe_image_records.h"

namespace quorvel::cli {
namespace {

using probe::ImagePart;
using probe::ImageProblem;

// The word for a field that does not apply or could not be read; Takes accepts it for every field,
// and AppendDetailFields writes it as null in JSON.
constexpr std::string_view kNone = "-";

// One numbered header value and the word printed for it. The tables are searched in order by
// NameOf, so if a value appeared twice the first entry would win.
struct Named {
  std::uint16_t value;
  std::string_view name;
};

// COFF machine names, as the PE format lists them, in lower case.
constexpr Named kMachines[] = {
    {pe::IMAGE_FILE_MACHINE_UNKNOWN, "unknown"},    {pe::IMAGE_FILE_MACHINE_I386, "i386"},
    {pe::IMAGE_FILE_MACHINE_R3000, "r3000"},        {pe::IMAGE_FILE_MACHINE_R4000, "r4000"},
    {pe::IMAGE_FILE_MACHINE_R10000, "r10000"},      {pe::IMAGE_FILE_MACHINE_WCEMIPSV2, "wcemipsv2"},
    {pe::IMAGE_FILE_MACHINE_ALPHA, "alpha"},        {pe::IMAGE_FILE_MACHINE_SH3, "sh3"},
    {pe::IMAGE_FILE_MACHINE_SH3DSP, "sh3dsp"},      {pe::IMAGE_FILE_MACHINE_SH4, "sh4"},
    {pe::IMAGE_FILE_MACHINE_SH5, "sh5"},            {pe::IMAGE_FILE_MACHINE_ARM, "arm"},
    {pe::IMAGE_FILE_MACHINE_THUMB, "thumb"},        {pe::IMAGE_FILE_MACHINE_ARMNT, "armnt"},
    {pe::IMAGE_FILE_MACHINE_AM33, "am33"},          {pe::IMAGE_FILE_MACHINE_POWERPC, "powerpc"},
    {pe::IMAGE_FILE_MACHINE_POWERPCFP, "powerpcfp"}, {pe::IMAGE_FILE_MACHINE_IA64, "ia64"},
    {pe::IMAGE_FILE_MACHINE_MIPS16, "mips16"},      {pe::IMAGE_FILE_MACHINE_ALPHA64, "alpha64"},
    {pe::IMAGE_FILE_MACHINE_MIPSFPU, "mipsfpu"},    {pe::IMAGE_FILE_MACHINE_MIPSFPU16, "mipsfpu16"},
    {pe::IMAGE_FILE_MACHINE_EBC, "ebc"},            {pe::IMAGE_FILE_MACHINE_RISCV32, "riscv32"},
    {pe::IMAGE_FILE_MACHINE_RISCV64, "riscv64"},    {pe::IMAGE_FILE_MACHINE_RISCV128, "riscv128"},
    {pe::IMAGE_FILE_MACHINE_LOONGARCH32, "loongarch32"}, {pe::IMAGE_FILE_MACHINE_LOONGARCH64, "loongarch64"},
    {pe::IMAGE_FILE_MACHINE_AMD64, "amd64"},        {pe::IMAGE_FILE_MACHINE_M32R, "m32r"},
    {pe::IMAGE_FILE_MACHINE_ARM64EC, "arm64ec"},    {pe::IMAGE_FILE_MACHINE_ARM64X, "arm64x"},
    {pe::IMAGE_FILE_MACHINE_ARM64, "arm64"},
};

// What the load configuration's hybrid metadata makes of the header's machine.
constexpr std::string_view kHybridMachines[] = {"arm64ec", "arm64x", "i386-chpe"};

// Subsystem names for the optional header's subsystem value; a value not listed is printed in hex
// by NameOf, and IsHexWord lets --require name it that way.
constexpr Named kSubsystems[] = {
    {pe::IMAGE_SUBSYSTEM_UNKNOWN, "unknown"},
    {pe::IMAGE_SUBSYSTEM_NATIVE, "native"},
    {pe::IMAGE_SUBSYSTEM_WINDOWS_GUI, "windows-gui"},
    {pe::IMAGE_SUBSYSTEM_WINDOWS_CUI, "windows-cui"},
    {pe::IMAGE_SUBSYSTEM_OS2_CUI, "os2-cui"},
    {pe::IMAGE_SUBSYSTEM_POSIX_CUI, "posix-cui"},
    {pe::IMAGE_SUBSYSTEM_NATIVE_WINDOWS, "native-windows"},
    {pe::IMAGE_SUBSYSTEM_WINDOWS_CE_GUI, "windows-ce-gui"},
    {pe::IMAGE_SUBSYSTEM_EFI_APPLICATION, "efi-application"},
    {pe::IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, "efi-boot-service-driver"},
    {pe::IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER, "efi-runtime-driver"},
    {pe::IMAGE_SUBSYSTEM_EFI_ROM, "efi-rom"},
    {pe::IMAGE_SUBSYSTEM_XBOX, "xbox"},
    {pe::IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION, "windows-boot-application"},
};

// These arrays are indexed by enum values: kKinds by probe::KindOf, the next two by position in
// ClrWord and RunsAsWord, and kParts and kProblems by the enum value less one in LayoutWord.
// Reordering an entry changes the word printed for a value.
constexpr std::string_view kKinds[] = {"exe", "dll", "driver", "efi"};
constexpr std::string_view kClrWords[] = {"anycpu", "anycpu-prefer32", "x86"};
constexpr std::string_view kRunsAsWords[] = {"64", "32", "no"};
constexpr std::string_view kParts[] = {"optional-header", "section-table", "clr-header", "load-config"};
constexpr std::string_view kProblems[] = {"too-small", "past-end", "unmapped", "overflow", "out-of-reach", "runs-out"};
// Position here is the DetailField value: DetailFieldName indexes by it, and ParseFieldCondition
// turns a found position back into a DetailField, so the order must follow the enum.
constexpr std::string_view kFieldNames[] = {"machine", "kind", "subsystem", "clr", "runs-as", "runs-as-arm64",
                                            "layout"};
// Fails the build if a field is added to the enum's count without a name here, or the other way
// round.
static_assert(std::size(kFieldNames) == kDetailFieldCount);

// A value with no name: "0x" and four lower-case hex digits, so that a script can match it.
std::string Hex(std::uint16_t value) {
  // For example 0x1234 gives "0x1234" and 0x1a gives "0x001a", always six characters.
  std::string text = "0x";
  AppendHex(text, value, 4);
  return text;
}

// Linear search over count entries; a value missing from the table falls back to its hex word
// rather than failing.
std::string NameOf(const Named* table, std::size_t count, std::uint16_t value) {
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].value == value) return std::string(table[i].name);
  }
  return Hex(value);
}

// Takes the entry count from the array's type, so callers pass the table alone.
template <std::size_t N>
std::string NameOf(const Named (&table)[N], std::uint16_t value) {
  return NameOf(table, N, value);
}

// Hybrid metadata from the load configuration outranks the header: an ARM64EC image reads
// "arm64ec" whatever machine its header names.
std::string MachineWord(const probe::ImageDetails& d) {
  switch (d.hybrid) {
    case probe::Hybrid::kArm64ec: return std::string(kHybridMachines[0]);
    case probe::Hybrid::kArm64x: return std::string(kHybridMachines[1]);
    case probe::Hybrid::kX86Chpe: return std::string(kHybridMachines[2]);
    case probe::Hybrid::kNone: break;
  }
  return NameOf(kMachines, d.machine);
}

// "-" when ClrPlatformOf finds no CLR header; for kMachine the word is the header's machine name.
std::string ClrWord(const probe::ImageDetails& d) {
  switch (probe::ClrPlatformOf(d)) {
    case probe::ClrPlatform::kNone: return std::string(kNone);
    case probe::ClrPlatform::kAnyCpu: return std::string(kClrWords[0]);
    case probe::ClrPlatform::kAnyCpuPrefer32: return std::string(kClrWords[1]);
    case probe::ClrPlatform::kX86: return std::string(kClrWords[2]);
    case probe::ClrPlatform::kMachine: break;
  }
  return NameOf(kMachines, d.machine);  // the header's machine: hybrid code is no IL platform
}

// kUnknown, when the answer could not be decided, reads "-" like any field that does not apply.
std::string RunsAsWord(probe::RunsAs runs) {
  switch (runs) {
    case probe::RunsAs::k64: return std::string(kRunsAsWords[0]);
    case probe::RunsAs::k32: return std::string(kRunsAsWords[1]);
    case probe::RunsAs::kNo: return std::string(kRunsAsWords[2]);
    case probe::RunsAs::kUnknown: break;
  }
  return std::string(kNone);
}

// "ok" unless both a problem and a part are set; otherwise "part:problem", e.g. a past-end fault
// in the section table reads "section-table:past-end".
std::string LayoutWord(const probe::ImageDetails& d) {
  if (d.fault == ImageProblem::kNone || d.fault_part == ImagePart::kNone) return "ok";
  std::string word(kParts[static_cast<std::size_t>(d.fault_part) - 1]);
  word += ':';
  word += kProblems[static_cast<std::size_t>(d.fault) - 1];
  return word;
}

// A hex word the table would have printed as a name is never printed, so it is no word either.
template <std::size_t N>
bool IsHexWord(const Named (&table)[N], std::string_view word) {
  // Only the exact form Hex prints is taken: six characters, "0x", then lower-case digits, so
  // "0X01C0" or "0x1C0" is refused.
  if (word.size() != 6 || word.substr(0, 2) != "0x") return false;
  std::uint16_t value = 0;
  for (const char c : word.substr(2)) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a') + 10;
    } else {
      return false;
    }
    // Four hex digits fill exactly sixteen bits, so the shift cannot lose a digit.
    value = static_cast<std::uint16_t>((static_cast<unsigned>(value) << 4) | digit);
  }
  // True only when the table has no name for the value: a hex word for the value of
  // IMAGE_FILE_MACHINE_AMD64 is refused, since that value always prints as "amd64".
  return NameOf(table, value) == word;
}

// Serves both kinds of table: Named arrays are matched on their name, plain word arrays on the
// word itself.
template <typename Table>
bool InTable(const Table& table, std::string_view word) {
  for (const auto& entry : table) {
    if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, Named>) {
      if (entry.name == word) return true;
    } else {
      if (entry == word) return true;
    }
  }
  return false;
}

// Whether the field ever takes the word, so that a misspelt condition is a usage error instead
// of a gate that can never hold.
bool Takes(DetailField field, std::string_view word) {
  // Any field may read "-" (no image, or a part unread), so requiring it is never a misspelling.
  if (word == kNone) return true;
  switch (field) {
    case DetailField::kMachine:
      // The machine field also prints the hybrid words and hex for unnamed machines, so all three
      // are accepted.
      return InTable(kMachines, word) || InTable(kHybridMachines, word) || IsHexWord(kMachines, word);
    case DetailField::kKind: return InTable(kKinds, word);
    case DetailField::kSubsystem: return InTable(kSubsystems, word) || IsHexWord(kSubsystems, word);
    // The clr field falls back to the header's machine name in ClrWord, so machine names and their
    // hex forms are valid here too.
    case DetailField::kClr: return InTable(kClrWords, word) || InTable(kMachines, word) || IsHexWord(kMachines, word);
    case DetailField::kRunsAs:
    case DetailField::kRunsAsArm64: return InTable(kRunsAsWords, word);
    // The part is everything before the first colon and the problem everything after, e.g.
    // "clr-header:overflow" passes, while "clr-header" with no colon is refused.
    case DetailField::kLayout: {
      if (word == "ok") return true;
      const std::size_t colon = word.find(':');
      return colon != std::string_view::npos && InTable(kParts, word.substr(0, colon)) &&
             InTable(kProblems, word.substr(colon + 1));
    }
  }
  // Reached only for a value outside the enum.
  return false;
}

// Wraps names and values in single quotes for the one-line errors of ParseFieldCondition.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted += text;
  quoted += '\'';
  return quoted;
}

}  // namespace

std::string_view DetailFieldName(DetailField field) { return kFieldNames[static_cast<std::size_t>(field)]; }

const DetailWords& NoDetails() {
  // Built once on first call and shared by every later caller; each of the seven words is "-".
  static const DetailWords none = [] {
    DetailWords words;
    for (std::string& word : words.words) word = kNone;
    return words;
  }();
  return none;
}

DetailWords DescribeDetails(const probe::ProbeOutcome& outcome, const probe::ImageDetails& d) {
  // The probe's answer decides whether there is an image to describe; a caller that read the two
  // apart (ReadImageDetails after ProbeExecutable) gets nothing rather than a contradiction
  // should the file have changed in between.
  if (outcome.bitness == 0 || !d.is_image) return NoDetails();
  // Starts with empty words; every field is set below before it is returned.
  DetailWords w;
  const auto set = [&](DetailField field, std::string word) { w.words[static_cast<std::size_t>(field)] = std::move(word); };
  // Kind and subsystem come from the optional header and read "-" when it was not read; the other
  // fields have their own sources and are filled either way.
  const bool header_known = d.optional_header_read;
  set(DetailField::kMachine, MachineWord(d));
  set(DetailField::kKind, header_known ? std::string(kKinds[static_cast<std::size_t>(probe::KindOf(d))]) : "-");
  set(DetailField::kSubsystem, header_known ? NameOf(kSubsystems, d.subsystem) : "-");
  set(DetailField::kClr, ClrWord(d));
  set(DetailField::kRunsAs, RunsAsWord(probe::RunsOnX64Windows(d)));
  set(DetailField::kRunsAsArm64, RunsAsWord(probe::RunsOnArm64Windows(d)));
  set(DetailField::kLayout, LayoutWord(d));
  return w;
}

// The JSON form begins each field with a comma, so the caller must already have written an opening
// field; e.g. machine amd64 appends ,"machine":"amd64" and a "-" appends ,"machine":null.
void AppendDetailFields(std::string& out, const DetailWords& words, bool json) {
  for (std::size_t i = 0; i < kDetailFieldCount; ++i) {
    const std::string& word = words.words[i];
    if (!json) {
      out += '\t';
      out += word;
      continue;
    }
    out += ",\"";
    out += kFieldNames[i];
    out += "\":";
    if (word == kNone) {
      out += "null";
    } else {
      out += '"';
      out += word;
      out += '"';
    }
  }
}

bool LooksLikeFieldCondition(std::string_view text) { return text.find('=') != std::string_view::npos; }

// For example "runs-as=64,32" gives field kRunsAs with values "64" and "32"; the field name is
// everything before the first '='.
bool ParseFieldCondition(std::string_view text, FieldCondition& condition, std::string& error) {
  const std::size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const auto* found = std::find(std::begin(kFieldNames), std::end(kFieldNames), name);
  if (found == std::end(kFieldNames)) {
    error = "option '--require' knows no field " + Quoted(name) +
            ": machine, kind, subsystem, clr, runs-as, runs-as-arm64 or layout";
    return false;
  }
  condition.field = static_cast<DetailField>(found - std::begin(kFieldNames));
  // Cleared so that a reused condition does not keep the values of an earlier parse.
  condition.values.clear();
  std::string_view rest = text.substr(equals + 1);
  // Splits the rest on commas; an empty word, from "kind=" or a trailing comma, matches no table
  // and is refused by Takes.
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    if (!Takes(condition.field, word)) {
      error = "option '--require': field " + Quoted(name) + " never reads " + Quoted(word);
      // The condition may already hold the field and earlier values; on false the caller should
      // not use it.
      return false;
    }
    condition.values.emplace_back(word);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return true;
}

// Every condition must hold, and within one the word need match any one of its values; an empty
// list of conditions is met by every answer, since all_of is true on no elements.
bool Meets(const std::vector<FieldCondition>& conditions, const DetailWords& words) {
  return std::all_of(conditions.begin(), conditions.end(), [&](const FieldCondition& condition) {
    const std::string& word = words[condition.field];
    return std::find(condition.values.begin(), condition.values.end(), word) != condition.values.end();
  });
}

}  // namespace quorvel::cli
