// The walk from the MS-DOS header to the optional header's Magic, written once for the probe and
// the details reader: the same two reads, the same checks, the same reasons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe/file_access.h"
#include "probe/pe_records.h"
#include "probe/probe.h"

namespace quorvel::probe {

inline constexpr std::size_t kDosHeaderSize = sizeof(pe::IMAGE_DOS_HEADER);    // 64
inline constexpr std::size_t kNtHeadersSize = sizeof(pe::IMAGE_NT_HEADERS32);  // 248, the probe's second read

struct HeaderWalk {
  ProbeReason reason = ProbeReason::kShortDosHeader;
  std::int32_t lfanew = 0;     // where the NT headers start, once the seek to them was accepted
  std::size_t nt_read = 0;     // how many bytes from e_lfanew on the second read brought
  std::uint16_t magic = 0;     // OptionalHeader.Magic, once the PE signature matched
  bool pe32plus = false;       // decided here, once: reason is kPe32Plus
};

// Reads the DOS header, seeks to e_lfanew and reads up to capacity bytes there into nt (capacity
// is at least kNtHeadersSize). The probe asks for exactly kNtHeadersSize, so that its two reads
// stay 64 and 248 bytes; the details reader asks for more and takes the section table from the
// same read. The answer depends only on the first kNtHeadersSize bytes, whatever capacity is.
[[nodiscard]] HeaderWalk WalkHeaders(FileAccess& files, FileHandle file, unsigned char* nt, std::size_t capacity);

}  // namespace quorvel::probe
