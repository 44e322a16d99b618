#include "probe/header_walk.h"

#include "probe/reading.h"

namespace quorvel::probe {

HeaderWalk WalkHeaders(FileAccess& files, FileHandle file, unsigned char* nt, std::size_t capacity) {
  HeaderWalk walk;
  unsigned char dos_bytes[kDosHeaderSize];
  if (files.Read(file, dos_bytes, kDosHeaderSize) != kDosHeaderSize) return walk;  // kShortDosHeader
  pe::IMAGE_DOS_HEADER dos;
  files.CopyIntoRecord(&dos, dos_bytes, kDosHeaderSize);
  if (FromLittleEndian(dos.e_magic) != pe::IMAGE_DOS_SIGNATURE) {
    walk.reason = ProbeReason::kNoMzSignature;
    return walk;
  }

  walk.lfanew = FromLittleEndian(dos.e_lfanew);
  if (!files.Seek(file, walk.lfanew)) {
    walk.reason = ProbeReason::kNegativeLfanew;
    return walk;
  }
  walk.nt_read = files.Read(file, nt, capacity);
  // A longer read that brings fewer bytes than the probe's 248 ended where the probe's would have.
  if (walk.nt_read < kNtHeadersSize) {
    walk.reason = ProbeReason::kShortNtHeaders;
    return walk;
  }
  pe::IMAGE_NT_HEADERS32 headers;
  files.CopyIntoRecord(&headers, nt, kNtHeadersSize);
  // A 32-bit comparison: "PE" followed by anything but two zero bytes is no signature.
  if (FromLittleEndian(headers.Signature) != pe::IMAGE_NT_SIGNATURE) {
    walk.reason = ProbeReason::kNoPeSignature;
    return walk;
  }

  // Magic comes first in both optional headers, so the PE32 record reads it for either.
  walk.magic = FromLittleEndian(headers.OptionalHeader.Magic);
  switch (walk.magic) {
    case pe::IMAGE_NT_OPTIONAL_HDR64_MAGIC:
      walk.reason = ProbeReason::kPe32Plus;
      walk.pe32plus = true;
      break;
    case pe::IMAGE_NT_OPTIONAL_HDR32_MAGIC: walk.reason = ProbeReason::kPe32; break;
    case pe::IMAGE_ROM_OPTIONAL_HDR_MAGIC: walk.reason = ProbeReason::kRomImage; break;
    default: walk.reason = ProbeReason::kUnknownMagic; break;
  }
  return walk;
}

}  // namespace quorvel::probe
