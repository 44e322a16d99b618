#include "common/code_page.h"


namespace quorvel::ui {
namespace {

bool IsUtf8(UINT code_page) { return code_page == CP_UTF8 || (code_page == CP_ACP && GetACP() == CP_UTF8); }

// The defined text when the system cannot convert at all: ASCII kept, every other UTF-16 unit
// '?', as the system's own conversion gives them.
std::string AsciiOrQuestionMarks(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return out;
}

}  // namespace

std::wstring WideFrom(std::string_view bytes, UINT code_page) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) {
    // A code page the system does not know: ASCII is ASCII in every code page it could be.
    std::wstring wide;
    for (const char byte : bytes) wide.push_back(static_cast<unsigned char>(byte) < 0x80 ? static_cast<wchar_t>(byte) : L'\xFFFD');
    return wide;
  }
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  (void)MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), units);
  return wide;
}

std::string TextInCodePage(std::wstring_view text, UINT code_page) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // UTF-8 holds every character and takes neither a replacement character nor these flags.
  const bool utf8 = IsUtf8(code_page);
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* replacement = utf8 ? nullptr : "?";
  const int bytes = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, replacement, nullptr);
  if (bytes <= 0) return AsciiOrQuestionMarks(text);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(code_page, flags, text.data(), length, out.data(), bytes, replacement, nullptr) != bytes) {
    return AsciiOrQuestionMarks(text);
  }
  return out;
}

std::string ConvertCodePage(std::string_view bytes, UINT from, UINT to) {
  return TextInCodePage(WideFrom(bytes, from), to);
}

UINT SystemAnsiCodePage() {
  DWORD code_page = 0;
  // LOCALE_RETURN_NUMBER: the answer is a DWORD; the size is counted in characters.
  const int got = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                 reinterpret_cast<LPSTR>(&code_page), sizeof code_page);
  // A locale without an ANSI code page of its own (a Unicode-only one) answers 0; such a
  // system's ANSI programs run in the process code page as far as this program can tell.
  return got > 0 && code_page != 0 ? static_cast<UINT>(code_page) : GetACP();
}

std::size_t BytesForUnits(std::size_t units, UINT code_page) {
  if (IsUtf8(code_page)) return units * 3;
  CPINFO info{};
  if (!GetCPInfo(code_page, &info) || info.MaxCharSize == 0) return units * 3;
  return units * info.MaxCharSize;
}

}  // namespace quorvel::ui
