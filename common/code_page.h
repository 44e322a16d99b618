// Texts between UTF-16 and the byte strings of a code page, and the two code pages the program
// meets: its own ANSI code page (CP_ACP, UTF-8 wherever the manifest's request is honoured) and
// the system's, in which programs without that request run and write their ANSI data.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::ui {

// The bytes of `code_page` as UTF-16, for the calls that take only that (GDI's drawing, COM's
// strings). A code page the system does not know keeps ASCII and gives U+FFFD for the rest.
[[nodiscard]] std::wstring WideFrom(std::string_view bytes, UINT code_page = CP_ACP);

// The text as bytes of `code_page`. Each UTF-16 unit the code page lacks becomes one '?' (an
// emoji, a surrogate pair, two); nothing is replaced by a look-alike. A code page the system
// cannot convert to gives every unit outside ASCII as '?'. Never fails.
[[nodiscard]] std::string TextInCodePage(std::wstring_view text, UINT code_page);

// The bytes of `from` made into `to`, by the same rule; bytes that are no character of `from`
// become U+FFFD first, and so '?' in a code page that lacks it.
[[nodiscard]] std::string ConvertCodePage(std::string_view bytes, UINT from, UINT to);

// The ANSI code page of the system locale: 936 on a Chinese system, 1252 on a Western one. Under
// the manifest's UTF-8 request GetACP answers 65001 instead, so it is not asked.
[[nodiscard]] UINT SystemAnsiCodePage();

// The bytes a buffer needs for `units` UTF-16 units in `code_page`: 3 a unit in UTF-8 (a
// surrogate pair, two units, takes 4), 2 in a double-byte code page, 1 in a single-byte one.
[[nodiscard]] std::size_t BytesForUnits(std::size_t units, UINT code_page = CP_ACP);

}  // namespace quorvel::ui
