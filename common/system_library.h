// Libraries of the system's, loaded from the system folder and nowhere else.
//
// Windows looks for a DLL that is not one of its KnownDLLs in the program's own folder first,
// then in the current folder and along PATH. Quorvel is a portable program: its folder is
// wherever the user unpacked it, Downloads or a USB stick, beside whatever else lies there. A
// file in that folder named like a library the program loads would be loaded in its place, and
// its code would run inside the program.
#pragma once

#include <windows.h>

namespace quorvel {

// The system's DLL `name` (a bare file name, such as L"oleacc.dll"), loaded from the system folder
// only; null when it cannot be loaded from there. It stays loaded for the life of the process.
[[nodiscard]] HMODULE LoadSystemLibrary(const wchar_t* name);

// The same by the system folder's full path, as Windows 7 without its loader update
// (KB2533623) needs: it refuses the flag that names the system folder. The library's own
// dependencies are then looked for beside it first.
[[nodiscard]] HMODULE LoadSystemLibraryByPath(const wchar_t* name);

// Takes the program's folder and the current folder out of the search for every library loaded
// by name from now on, by the program or by the system's code inside it (the open-file dialog,
// the shell, OLE): only the system folder is searched. Where the loader update is missing, the
// current folder at least leaves the search. Called first thing at start-up.
void KeepLibrarySearchInSystemFolder();

}  // namespace quorvel
