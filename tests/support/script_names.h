// File names in every script, written once, in UTF-8. Each test takes the form it needs from
// this one spelling: the bytes as a std::string (Utf8), UTF-16 (Wide, on Windows). Every test that
// stores programs under such names goes through the whole table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/support/expected_texts.h"

namespace quorvel::testing {

struct ScriptName {
  std::u8string_view name;
  // The kind of program the tests store under the name, 64 or 32: alternating, so that a test
  // that goes through the table in one window never sees the answer it saw before.
  int bitness;
  const char* why;
};

inline constexpr ScriptName kNamesInEveryScript[] = {
    {u8"한국어 프로그램.exe", 64, "Korean, which GBK lacks"},
    {u8"smile 😀.exe", 32, "an emoji, a surrogate pair in UTF-16"},
    {u8"Straße ø ő.exe", 64, "Latin letters outside GBK, ő outside the Western code page too"},
    {u8"中文程序.exe", 32, "Chinese, which GBK holds"},
    {u8"中 한 ß 😀 mix.exe", 64, "a mix of scripts in one name"},
    {u8"Straße ø.exe", 32, "Latin letters that the Western code page holds"},
    {u8"😀.exe", 64, "nothing but a character beyond U+FFFF"},
};

#ifdef _WIN32
// UTF-16 by the system's own conversion, not the program's.
inline std::wstring Wide(std::u8string_view text) {
  const std::string bytes = Utf8(text);
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                      length);
  return wide;
}
#endif

}  // namespace quorvel::testing
