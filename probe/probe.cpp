#include "probe.h"

#include <cstring>

#include "pe_records.h"
#include "reading.h"

namespace quorvel {
namespace probe {
namespace {

constexpr std::size_t kDosHeaderSize = sizeof(pe::IMAGE_DOS_HEADER);   // 64
constexpr std::size_t kNtHeadersSize = sizeof(pe::IMAGE_NT_HEADERS32); // 248

// Steps 3 to 9: reads the headers and says how far it got. The magic is only set once the PE
// signature has matched.
ProbeReason ReadHeaders(FileAccess& files, FileHandle file, std::uint16_t& magic) {
  unsigned char bytes[kNtHeadersSize];

  if (files.Read(file, bytes, kDosHeaderSize) != kDosHeaderSize) return ProbeReason::kShortDosHeader;
  pe::IMAGE_DOS_HEADER dos;
  files.CopyIntoRecord(&dos, bytes, kDosHeaderSize);
  if (FromLittleEndian(dos.e_magic) != pe::IMAGE_DOS_SIGNATURE) return ProbeReason::kNoMzSignature;

  if (!files.Seek(file, FromLittleEndian(dos.e_lfanew))) return ProbeReason::kNegativeLfanew;
  if (files.Read(file, bytes, kNtHeadersSize) != kNtHeadersSize) return ProbeReason::kShortNtHeaders;
  pe::IMAGE_NT_HEADERS32 nt;
  files.CopyIntoRecord(&nt, bytes, kNtHeadersSize);
  // A 32-bit comparison: "PE" followed by anything but two zero bytes is no signature.
  if (FromLittleEndian(nt.Signature) != pe::IMAGE_NT_SIGNATURE) return ProbeReason::kNoPeSignature;

  magic = FromLittleEndian(nt.OptionalHeader.Magic);
  switch (magic) {
    case pe::IMAGE_NT_OPTIONAL_HDR64_MAGIC: return ProbeReason::kPe32Plus;
    case pe::IMAGE_NT_OPTIONAL_HDR32_MAGIC: return ProbeReason::kPe32;
    case pe::IMAGE_ROM_OPTIONAL_HDR_MAGIC: return ProbeReason::kRomImage;
    default: return ProbeReason::kUnknownMagic;
  }
}

}  // namespace

void FileAccess::CopyIntoRecord(void* record, const void* bytes, std::size_t count) {
  std::memcpy(record, bytes, count);
}

ProbeOutcome ProbeExecutable(FileAccess& files, const char* path) {
  ProbeOutcome outcome;
  const OpenResult opened = files.Open(path != nullptr ? path : "");
  if (!opened.opened) {
    outcome.open_failure = opened.failure;
    return outcome;  // nothing to close
  }

  OpenFile file(files, opened.handle);
  outcome.reason = ReadHeaders(files, file.handle(), outcome.magic);
  file.Close();

  switch (outcome.reason) {
    case ProbeReason::kPe32Plus: outcome.bitness = 64; break;
    case ProbeReason::kPe32: outcome.bitness = 32; break;
    default: outcome.bitness = 0; break;
  }
  return outcome;
}

}  // namespace probe

std::int32_t GetProgramBitness(const char* path) {
  return probe::ProbeExecutable(probe::SystemFileAccess(), path).bitness;
}

}  // namespace quorvel
