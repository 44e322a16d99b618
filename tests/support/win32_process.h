// Starting a Windows program from a test and finding its windows, with time limits everywhere:
// a test that waits for a window that never comes fails with a message instead of hanging.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/code_page.h"
#include "common/system_function.h"
#include "tests/support/patience.h"

namespace quorvel::testing {

// Polls until the condition holds or the time is up; pumps this thread's messages meanwhile so
// that a window of the test's own stays responsive.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + Patiently(limit);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline bool UnderWine() {
  using VersionFn = const char*(CDECL*)();
  return LookUp<VersionFn>("ntdll.dll", "wine_get_version") != nullptr;
}

// The Unix path Wine gives a Windows path; empty outside Wine, or where the path has none.
inline std::string UnixPathOf(const std::wstring& windows_path) {
  using UnixNameFn = char*(CDECL*)(const WCHAR*);
  const auto unix_name = LookUp<UnixNameFn>("kernel32.dll", "wine_get_unix_file_name");
  if (unix_name == nullptr) return {};
  char* name = unix_name(windows_path.c_str());
  if (name == nullptr) return {};
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}
inline std::string UnixPathOf(const std::string& windows_path) { return UnixPathOf(ui::WideFrom(windows_path)); }

// The Windows path of a file of the Linux build tree, as Wine maps it (drive Z: is "/").
inline std::string WindowsPathOf(std::string linux_path) {
  for (char& c : linux_path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + linux_path;
}

// The running executable's path, whole: the build folder's name may hold characters that the
// system's code page lacks (a program without the UTF-8 manifest gets '?' for them through the
// ANSI call), and it may be longer than MAX_PATH.
inline std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The folder of the running executable, without a trailing backslash.
inline std::wstring OwnFolder() {
  const std::wstring path = OwnPath();
  return path.substr(0, path.find_last_of(L'\\'));
}

struct WindowSearch {
  std::optional<DWORD> process_id;  // none: every process's
  const char* class_name;
  std::vector<HWND> found;
};

inline BOOL CALLBACK CollectWindowOf(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (search->process_id && owner != *search->process_id) return TRUE;
  if (search->class_name != nullptr) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpiA(name, search->class_name) != 0) return TRUE;
  }
  search->found.push_back(window);
  return TRUE;
}

// Top-level windows of a process, or of every process, optionally of one class.
inline std::vector<HWND> TopLevelWindows(std::optional<DWORD> process_id, const char* class_name = nullptr) {
  WindowSearch search{process_id, class_name, {}};
  EnumWindows(&CollectWindowOf, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
inline std::vector<HWND> TopLevelWindowsOf(DWORD process_id, const char* class_name = nullptr) {
  return TopLevelWindows(process_id, class_name);
}

// The first visible top-level window of the class, of the process or of any, that `wanted`
// takes, once one exists; null when none came within the limit.
inline HWND WaitForVisibleWindow(std::optional<DWORD> process_id, const char* class_name,
                                 const std::function<bool(HWND)>& wanted, std::chrono::milliseconds limit) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : TopLevelWindows(process_id, class_name)) {
          if (IsWindowVisible(window) && wanted(window)) {
            found = window;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

// A child process that is ended at the end of the test if it is still running.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (info_.hProcess != nullptr) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 0xDEAD);
        WaitForSingleObject(info_.hProcess, 5000);
      }
      CloseHandle(info_.hProcess);
    }
    if (info_.hThread != nullptr) CloseHandle(info_.hThread);
  }

  // Starts `command_line` in `folder` (nullptr: the test's own current folder).
  bool Start(const std::wstring& command_line, const wchar_t* folder = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = command_line;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info_) != 0;
  }
  // The same in the test's ANSI code page, as CreateProcessA reads it.
  bool Start(const std::string& command_line, const char* folder = nullptr) {
    return folder == nullptr ? Start(ui::WideFrom(command_line))
                             : Start(ui::WideFrom(command_line), ui::WideFrom(folder).c_str());
  }

  // Takes on a process that was started some other way (through a shell, say) and is known by
  // its id only; it is ended at the end of the test as one started here.
  bool Adopt(DWORD process_id, DWORD access) {
    info_.hProcess =
        OpenProcess(access | SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, process_id);
    info_.dwProcessId = process_id;
    return info_.hProcess != nullptr;
  }
  bool started() const { return info_.hProcess != nullptr; }

  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }

  // The exit code once the process has ended within the limit; STILL_ACTIVE otherwise.
  DWORD WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    if (info_.hProcess == nullptr) return STILL_ACTIVE;
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(Patiently(limit).count())) != WAIT_OBJECT_0) {
      return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

  // The process's first top-level window of the class, once it exists and is visible.
  HWND WaitForWindow(const char* class_name, std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
    const std::vector<HWND> found = WaitForWindows(class_name, limit);
    return found.empty() ? nullptr : found.front();
  }

  // Every visible top-level window of the class the process has, once it has one; none when
  // none came within the limit or the process ended first.
  std::vector<HWND> WaitForWindows(const char* class_name,
                                   std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
    std::vector<HWND> found;
    WaitUntil(
        [&] {
          found.clear();
          for (HWND window : TopLevelWindowsOf(info_.dwProcessId, class_name)) {
            if (IsWindowVisible(window)) found.push_back(window);
          }
          return !found.empty() || WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0;
        },
        limit);
    return found;
  }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace quorvel::testing
