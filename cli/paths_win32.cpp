#include "cli/paths_win32.h"

#include <windows.h>

#include "cli/cli.h"
#include "probe/file_access_win32.h"

namespace quorvel::cli {
namespace {

bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The tool's paths are UTF-8 on every code page; the handles it gets are the system back end's.
class Utf8PathFileAccess final : public probe::SystemHandleFileAccess {
 public:
  probe::OpenResult Open(const char* path) override {
    if (path == nullptr || *path == '\0') return probe::OpenWidePath(L"");
    return probe::OpenWidePath(SystemPath(WideFromUtf8(path)).c_str());
  }
};

}  // namespace

probe::FileAccess& ToolFileAccess() {
  static Utf8PathFileAccess files;
  return files;
}

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) { return i < text.size() && (at(i) & 0xC0u) == 0x80u; };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = at(i);
    char32_t code = 0xFFFD;
    std::size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
      code = static_cast<char32_t>(((lead & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu));
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
      const char32_t c = static_cast<char32_t>(((lead & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu));
      if (c >= 0x800) {  // surrogates are let through: they are the lone ones of a Windows name
        code = c;
        length = 3;
      }
    } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
      const char32_t c = static_cast<char32_t>(((lead & 0x07u) << 18) | ((at(i + 1) & 0x3Fu) << 12) |
                                               ((at(i + 2) & 0x3Fu) << 6) | (at(i + 3) & 0x3Fu));
      if (c >= 0x10000 && c <= 0x10FFFF) {
        code = c;
        length = 4;
      }
    }
    if (code >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = static_cast<char16_t>(text[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (code >> 18));
      utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

std::wstring SystemPath(const std::wstring& typed) {
  if (StartsWith(typed, L"\\\\?\\") || StartsWith(typed, L"\\??\\")) return typed;
  const DWORD needed = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return typed;  // the open reports what is wrong with it
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(typed.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return typed;
  full.resize(length);
  if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace quorvel::cli
