#include "common/system_library.h"

#include <string>

#include "common/system_function.h"

namespace quorvel {

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  // Without the loader update the flag itself is refused; with it, the library is not there.
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  return LoadSystemLibraryByPath(name);
}

HMODULE LoadSystemLibraryByPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void KeepLibrarySearchInSystemFolder() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default = LookUp<SetDefaultDllDirectoriesFn>("kernel32.dll", "SetDefaultDllDirectories");
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE) return;
  // The empty text takes the current folder out of the search; the program's folder stays in it
  // there, which is why every library the program loads itself goes through LoadSystemLibrary.
  (void)SetDllDirectoryW(L"");
}

}  // namespace quorvel
