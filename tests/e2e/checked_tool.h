// quorvel.exe started for the tests that close it at awkward moments: with the heap's free
// checking on, so that a use of freed memory reads a fill pattern instead of the old values,
// and with Wine's trace of every exception raised in it (+seh), also those that OLE's stubs
// catch. Wine writes its traces to the Unix standard error, which a Windows parent cannot
// redirect, so the program is started by /bin/sh with that redirected to a file. Under Wine only.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/win32_process.h"
#include "tests/support/x_pointer.h"

namespace quorvel::e2e {

// FLG_HEAP_ENABLE_TAIL_CHECK, FLG_HEAP_ENABLE_FREE_CHECK, FLG_HEAP_VALIDATE_PARAMETERS.
inline constexpr DWORD kHeapChecking = 0x70;

class CheckedTool {
 public:
  CheckedTool() = default;
  CheckedTool(const CheckedTool&) = delete;
  CheckedTool& operator=(const CheckedTool&) = delete;

  // Why the tool cannot be started this way here; empty when it can.
  static std::string WhyNot() {
    if (!testing::UnderWine()) return "reads Wine's exception trace: runs under Wine only";
    if (GetFileAttributesA("Z:\\bin\\sh") == INVALID_FILE_ATTRIBUTES) return "no /bin/sh";
    return {};
  }

  // Starts the program at `linux_path` (a Windows executable in the Linux file system). The
  // trace goes into `folder`, a Windows path. Empty when started, else what went wrong.
  std::string Start(const std::string& linux_path, const std::string& folder) {
    const std::string exe_name = linux_path.substr(linux_path.find_last_of('/') + 1);
    left_.options_key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\" + exe_name;
    const DWORD flag = kHeapChecking;
    if (RegSetKeyValueA(HKEY_LOCAL_MACHINE, left_.options_key.c_str(), "GlobalFlag", REG_DWORD, &flag,
                        sizeof flag) != ERROR_SUCCESS) {
      return "GlobalFlag could not be set for " + exe_name;
    }
    left_.trace = folder + "\\seh-trace.txt";
    left_.marker = folder + "\\ended.txt";
    const std::string unix_trace = testing::UnixPathOf(left_.trace);
    const std::string unix_marker = testing::UnixPathOf(left_.marker);
    if (unix_trace.empty() || unix_marker.empty()) return "no Unix path for " + folder;

    before_ = testing::TopLevelWindows(std::nullopt);
    // WINEDEBUG for the program only, with the loader the test itself runs under. The loaded
    // modules show in the trace too: they prove that it reached the file. The paths go to sh as
    // its arguments, each a quoted word of the command line, and the script names them only as
    // $1, $2 and $3: the shell never reads a folder's name, whatever characters it holds.
    const std::string script =
        "WINEDEBUG=+seh,+loaddll \\\"${QUORVEL_WINE_LOADER:-wine}\\\" \\\"$1\\\" 2>\\\"$2\\\"; echo $? >\\\"$3\\\"";
    const std::string command = "Z:\\bin\\sh -c \"" + script + "\" sh \"" + linux_path + "\" \"" + unix_trace + "\" \"" +
                                unix_marker + "\"";
    testing::ChildProcess shell;
    if (!shell.Start(command)) return "could not start " + command;
    return {};
  }

  // The program's main window, a top-level window of the class that was not there before Start.
  HWND WaitForWindow(const char* class_name, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const HWND found = testing::WaitForVisibleWindow(
        std::nullopt, class_name,
        [&](HWND window) { return std::find(before_.begin(), before_.end(), window) == before_.end(); }, limit);
    if (found == nullptr) return nullptr;
    DWORD id = 0;
    GetWindowThreadProcessId(found, &id);
    // Its process is known by the window alone: the shell started it. VM_READ for GlobalFlag.
    return process_.Adopt(id, PROCESS_VM_READ) ? found : nullptr;
  }

  // The exit code once the process has ended within the limit (and its trace is complete);
  // STILL_ACTIVE otherwise.
  DWORD WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const DWORD code = process_.WaitForExit(limit);
    if (code == STILL_ACTIVE) return code;
    // The loader writes the last of the trace as it ends; the shell notes that after it.
    testing::WaitUntil([&] { return GetFileAttributesA(left_.marker.c_str()) != INVALID_FILE_ATTRIBUTES; });
    return code;
  }

  // The heap flags the running process got, as its process environment block holds them.
  DWORD GlobalFlag() const {
    using QueryFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    struct BasicInformation {
      PVOID exit_status;
      PVOID peb;
      PVOID rest[4];
    } basic{};
    const auto query = LookUp<QueryFn>("ntdll.dll", "NtQueryInformationProcess");
    if (query == nullptr || !process_.started() || query(process_.handle(), 0, &basic, sizeof basic, nullptr) != 0) {
      return 0;
    }
    // NtGlobalFlag's place in the PEB.
    const std::size_t offset = sizeof(void*) == 8 ? 0xBC : 0x68;
    DWORD flag = 0;
    SIZE_T got = 0;
    if (!ReadProcessMemory(process_.handle(), static_cast<const char*>(basic.peb) + offset, &flag, sizeof flag, &got)) {
      return 0;
    }
    return flag;
  }

  std::string Trace() const {
    std::ifstream in(left_.trace, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The trace reached the file: it holds the loader's lines about the program's modules.
  bool Traced() const { return Trace().find(":loaddll:") != std::string::npos; }
  // Every exception raised in the process, one line each as the trace reports it.
  std::vector<std::string> Exceptions() const {
    std::vector<std::string> found;
    std::istringstream lines(Trace());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(":seh:dispatch_exception code=") != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  // What the start leaves behind, removed once the process has been ended (process_ is declared
  // after it, so it goes first).
  struct Leftovers {
    Leftovers() = default;
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;
    ~Leftovers() {
      if (!options_key.empty()) (void)RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, options_key.c_str(), "GlobalFlag");
      if (!trace.empty()) (void)DeleteFileA(trace.c_str());
      if (!marker.empty()) (void)DeleteFileA(marker.c_str());
    }
    std::string options_key;
    std::string trace;
    std::string marker;
  };

  Leftovers left_;
  std::vector<HWND> before_;
  testing::ChildProcess process_;
};

}  // namespace quorvel::e2e
