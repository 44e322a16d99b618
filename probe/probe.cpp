#include "probe/probe.h"

#include <cstring>

#include "probe/header_walk.h"
#include "probe/reading.h"

namespace quorvel {
namespace probe {

void FileAccess::CopyIntoRecord(void* record, const void* bytes, std::size_t count) {
  std::memcpy(record, bytes, count);
}

ProbeOutcome OutcomeOf(const HeaderWalk& walk) {
  ProbeOutcome outcome;
  outcome.reason = walk.reason;
  outcome.magic = walk.magic;
  switch (walk.reason) {
    case ProbeReason::kPe32Plus: outcome.bitness = 64; break;
    case ProbeReason::kPe32: outcome.bitness = 32; break;
    default: outcome.bitness = 0; break;
  }
  return outcome;
}

ProbeOutcome UnopenedOutcome(const OpenResult& opened) {
  ProbeOutcome outcome;
  if (opened.shorter_than_header) {
    outcome.reason = ProbeReason::kShortDosHeader;  // what the first read would have found
  } else {
    outcome.open_failure = opened.failure;
  }
  return outcome;
}

ProbeOutcome ProbeExecutable(FileAccess& files, const char* path) {
  const OpenResult opened = files.Open(path != nullptr ? path : "");
  if (!opened.opened) return UnopenedOutcome(opened);  // nothing to close

  OpenFile file(files, opened.handle);
  // The DOS header, then exactly the 248 bytes of NT headers at e_lfanew: 312 bytes in all.
  unsigned char nt[kNtHeadersSize];
  const HeaderWalk walk = WalkHeaders(files, file.handle(), nt, sizeof nt);
  file.Close();
  return OutcomeOf(walk);
}

}  // namespace probe

std::int32_t GetProgramBitness(const char* path) {
  return probe::ProbeExecutable(probe::SystemFileAccess(), path).bitness;
}

}  // namespace quorvel
