// Windows: file trees whose names the path rules would rewrite ("evil.exe.", "nul.exe") or whose
// paths are longer than MAX_PATH, made and removed through "\\?\" paths, which the system takes
// literally; and quorvel-probe.exe run as a process with Unicode arguments, standard input from
// a file and a watchdog.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/paths_win32.h"
#include "tests/support/emulation.h"
#include "tests/support/patience.h"
#include "tests/support/pe_fixtures.h"

namespace quorvel::testing {

inline std::wstring Wide(const std::string& utf8) { return cli::WideFromUtf8(utf8); }
inline std::string Utf8(const std::wstring& wide) { return cli::Utf8FromWide(wide); }

// The literal form of a full path: "\\?\" before it.
inline std::wstring Literal(const std::wstring& full) { return L"\\\\?\\" + full; }

inline bool WriteLiteral(const std::wstring& full, const Bytes& bytes) {
  HANDLE file = CreateFileW(Literal(full).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  return CloseHandle(file) && ok;
}

inline bool MakeLiteralFolder(const std::wstring& full) { return CreateDirectoryW(Literal(full).c_str(), nullptr) != 0; }

// Removes a tree made here, whatever its names and depth.
inline void RemoveLiteralTree(const std::wstring& full) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(Literal(full + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = full + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveLiteralTree(child);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(Literal(child).c_str());
      } else {
        DeleteFileW(Literal(child).c_str());
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(Literal(full).c_str());
}

// A folder of its own in the temporary folder, removed with everything in it.
class WideTempDir {
 public:
  WideTempDir() {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    static int serial = 0;
    path_ = std::wstring(base) + L"quorvel-wide-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(serial++);
    MakeLiteralFolder(path_);
  }
  WideTempDir(const WideTempDir&) = delete;
  WideTempDir& operator=(const WideTempDir&) = delete;
  ~WideTempDir() { RemoveLiteralTree(path_); }

  const std::wstring& path() const { return path_; }
  std::string utf8() const { return Utf8(path_); }

 private:
  std::wstring path_;
};

struct ProcessResult {
  DWORD exit_code = STILL_ACTIVE;  // STILL_ACTIVE: it hung and was ended by the watchdog
  std::string out;
  std::string err;
};

inline std::wstring ToolExecutable() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  // The tests run from build/tests/cli, the tool is built in build/cli.
  return path.substr(0, path.find_last_of(L'\\')) + L"\\..\\..\\cli\\quorvel-probe.exe";
}

inline std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs quorvel-probe.exe with the arguments (quoted by the caller where needed) and input on its
// standard input; output and errors go to files, so no pipe can stall it. A run that takes more
// than limit (stretched by the tests' patience: a 32-bit start under emulation takes about a
// minute) is ended and reported as STILL_ACTIVE.
inline ProcessResult RunProbeProcess(const std::wstring& folder, const std::wstring& arguments, const std::string& input,
                                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  ProcessResult result;
  const std::wstring in_path = folder + L"\\probe-in";
  const std::wstring out_path = folder + L"\\probe-out";
  const std::wstring err_path = folder + L"\\probe-err";
  if (!WriteLiteral(in_path, Bytes(input.begin(), input.end()))) return result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(in_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // Under the emulator the tool's threads would end it (tests/support/emulation.h), and every read
  // is slow enough to go to them: there it reads on its own thread; a -j of the case's own, later,
  // still wins. Its threads are tested natively.
  std::wstring line = L"\"" + ToolExecutable() + L"\" " + (UnderEmulation() ? L"-j 1 " : L"") + arguments;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(Patiently(limit).count())) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 0xDEAD);
      WaitForSingleObject(process.hProcess, static_cast<DWORD>(Patiently(std::chrono::seconds(5)).count()));
    } else {
      GetExitCodeProcess(process.hProcess, &result.exit_code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadWholeFile(out_path);
  result.err = ReadWholeFile(err_path);
  return result;
}

}  // namespace quorvel::testing
