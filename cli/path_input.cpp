#include "cli/path_input.h"

#include <algorithm>
#include <cstring>

namespace quorvel::cli {
namespace {

bool IsMarkPrefix(const char* bytes, std::size_t count) {
  return std::memcmp(bytes, "\xEF\xBB\xBF", count) == 0 || std::memcmp(bytes, "\xFF\xFE", std::min<std::size_t>(count, 2)) == 0;
}

void AppendUtf8(char* out, std::size_t& at, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out[at++] = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out[at++] = static_cast<char>(0xC0 | (code_point >> 6));
    out[at++] = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out[at++] = static_cast<char>(0xE0 | (code_point >> 12));
    out[at++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[at++] = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out[at++] = static_cast<char>(0xF0 | (code_point >> 18));
    out[at++] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out[at++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[at++] = static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::size_t PathInput::Read(char* buffer, std::size_t count) {
  if (mode_ == Mode::kUtf16) return ReadUtf16(buffer, count);
  std::size_t got = ReadSource(buffer, count);
  if (mode_ == Mode::kBytes) return got;
  // The first bytes: wait for more only while they could still be a byte order mark.
  while (got != 0 && got < 3 && IsMarkPrefix(buffer, got)) {
    const std::size_t more = ReadSource(buffer + got, count - got);
    if (more == 0) break;
    got += more;
  }
  if (got >= 2 && static_cast<unsigned char>(buffer[0]) == 0xFF && static_cast<unsigned char>(buffer[1]) == 0xFE) {
    mode_ = Mode::kUtf16;
    pending_.assign(buffer + 2, buffer + got);
    return ReadUtf16(buffer, count);
  }
  mode_ = Mode::kBytes;
  if (got >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) {
    std::memmove(buffer, buffer + 3, got - 3);
    got -= 3;
    if (got == 0) got = ReadSource(buffer, count);  // 0 would read as the end of the input
  }
  return got;
}

std::size_t PathInput::ReadSource(char* buffer, std::size_t count) { return in_.Read(buffer, count); }

// Decodes the UTF-16LE bytes in pending_ into buffer. Each unit becomes at most 3 bytes, a
// surrogate pair 4, so 2 bytes of input never need more than 3 of output.
std::size_t PathInput::ReadUtf16(char* buffer, std::size_t count) {
  std::size_t out = 0;
  while (out == 0 && !malformed_) {
    if (pending_.size() < 2) {
      const std::size_t had = pending_.size();
      pending_.resize(had + count / 2);
      const std::size_t got = ReadSource(pending_.data() + had, count / 2);
      pending_.resize(had + got);
      if (got == 0) {
        malformed_ = !pending_.empty() || high_surrogate_ != 0;  // a unit or a pair cut short
        return 0;
      }
      continue;
    }
    std::size_t used = 0;
    for (; used + 2 <= pending_.size() && out + 4 <= count; used += 2) {
      const std::uint32_t unit = static_cast<unsigned char>(pending_[used]) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(pending_[used + 1])) << 8;
      if (high_surrogate_ != 0) {
        if (unit < 0xDC00 || unit > 0xDFFF) {
          malformed_ = true;
          break;
        }
        AppendUtf8(buffer, out, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        high_surrogate_ = 0;
      } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate_ = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        malformed_ = true;
        break;
      } else {
        AppendUtf8(buffer, out, unit);
      }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }
  return out;
}

}  // namespace quorvel::cli
