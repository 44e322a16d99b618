// The words and escapes of the tool's output (text.cpp): hex numbers, reason words, JSON strings
// and TSV paths, and a path's conversion from UTF-8 to the platform's own encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "probe/probe.h"

namespace quorvel::cli {

// Appends the lowest `digits` hex digits of value, most significant first, in lower case: the one
// spelling of every hex number the tool writes (a magic, an escaped byte, an unnamed field value).
void AppendHex(std::string& out, std::uint32_t value, int digits);

// The fixed word for an outcome: "pe32+", "pe32", "cannot-open:missing", ..., "unknown-magic:0x1234".
void AppendReasonWord(std::string& out, const probe::ProbeOutcome& outcome);
[[nodiscard]] std::string ReasonWord(const probe::ProbeOutcome& outcome);

// How the bytes of a path are to be read as text when they go into JSON.
enum class PathEncoding : std::uint8_t {
  kUtf8,          // the tool's paths on every platform: POSIX names taken as UTF-8, Windows names
                  // converted to UTF-8 from the system's UTF-16
  kAnsiCodePage,  // Windows: the process's ANSI code page (936 on a Chinese system)
};
[[nodiscard]] PathEncoding NativePathEncoding();

// Appends bytes as one JSON string, quotes included. The result is always valid UTF-8 JSON:
// text that decodes is written as UTF-8 with the JSON escapes where needed, and each byte that
// does not decode is written as the lone surrogate \udc80..\udcff, so the original bytes can be
// recovered (the convention of Python's "surrogateescape" for file names).
void AppendJsonString(std::string& out, std::string_view bytes, PathEncoding encoding);

// Appends a path to a TSV line. A path that holds a tab, a carriage return or a line feed would
// forge or split lines; it goes out between double quotes, with \t, \r, \n, \" and \\ for
// those bytes, the quote and the backslash. So does a path that starts with a double quote,
// so that a quoted path can never be taken for a plain one. Every other path goes out unchanged.
void AppendTsvPath(std::string& out, std::string_view path);

// Makes a path read as UTF-8 (from a UTF-16 list) a path in the platform's own encoding: a no-op
// where paths are bytes, the ANSI code page on Windows. False when the path cannot be spelled there.
[[nodiscard]] bool NativePathFromUtf8(std::string& path);

}  // namespace quorvel::cli
