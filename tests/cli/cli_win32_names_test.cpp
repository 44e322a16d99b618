// quorvel-probe.exe over names beyond any ANSI code page, names that the Windows path rules
// would rewrite, paths longer than MAX_PATH and the 32-bit view of System32. Most cases run the
// real executable, so that its manifest, its wide entry point and its output are what is tested.
#include <gtest/gtest.h>

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/cli_harness.h"
#include "probe/file_access_win32.h"
#include "tests/support/script_names.h"
#include "cli/std_streams.h"
#include "cli/exit_codes.h"
#include "cli/text.h"
#include "tests/cli/wide_tree.h"

namespace quorvel {
namespace {

using testing::RunProbeProcess;
using testing::Utf8;
using testing::Wide;

// ---- the conversions ----

TEST(CliWin32Text, Utf8AndUtf16BothWays) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"ascii", "C:\\a.exe", L"C:\\a.exe"},
      {"korean", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", L"\xd55c\xad6d\xc5b4"},  // 한국어
      {"emoji_is_a_surrogate_pair", "\xf0\x9f\x98\x80", L"\xd83d\xde00"},          // 😀
      {"latin", "\xc3\x9f\xc3\xb8\xc5\x91", L"\x00df\x00f8\x0151"},               // ßøő
      {"chinese", "\xe4\xb8\xad\xe6\x96\x87", L"\x4e2d\x6587"},                   // 中文
      // A Windows name may hold a lone surrogate; it goes out in its three-byte form and comes back.
      {"lone_high_surrogate", "a\xed\xa0\xbd" "b", L"a\xd83d" L"b"},
      {"lone_low_surrogate_at_end", "\xed\xb8\x80", L"\xde00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::Utf8FromWide(c.wide), c.utf8) << c.name;
    EXPECT_EQ(cli::WideFromUtf8(c.utf8), c.wide) << c.name;
  }
  // Whole names, against the system's own conversion.
  for (const testing::ScriptName& script : testing::kNamesInEveryScript) {
    EXPECT_EQ(cli::Utf8FromWide(testing::Wide(script.name)), Utf8(script.name)) << script.why;
    EXPECT_EQ(cli::WideFromUtf8(Utf8(script.name)), testing::Wide(script.name)) << script.why;
  }
  // Bytes that are no text become U+FFFD, which no name the system gives holds.
  const std::pair<std::string, std::wstring> undecodable[] = {
      {"\xd6\xd0", L"\xfffd\xfffd"},          // 中 in GBK
      {"a\xe4\xb8", L"a\xfffd\xfffd"},        // cut short
      {"\xc0\xaf", L"\xfffd\xfffd"},          // an overlong slash is no slash
      {"\xf4\x90\x80\x80", L"\xfffd\xfffd\xfffd\xfffd"},  // past U+10FFFF
  };
  for (const auto& [utf8, wide] : undecodable) EXPECT_EQ(cli::WideFromUtf8(utf8), wide) << utf8;
}

TEST(CliWin32Text, TypedPathsKeepTheMeaningWindowsGivesThem) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\dir\\x.exe", L"\\\\?\\C:\\dir\\x.exe"},
      {L"C:\\dir\\sub\\..\\x.exe.", L"\\\\?\\C:\\dir\\x.exe"},  // as CreateFileW reads it
      {L"C:/dir/x.exe ", L"\\\\?\\C:\\dir\\x.exe"},
      {L"\\\\server\\share\\x.exe", L"\\\\?\\UNC\\server\\share\\x.exe"},
      {L"\\\\?\\C:\\dir\\x.exe.", L"\\\\?\\C:\\dir\\x.exe."},  // already literal
      {L"\\\\.\\COM5", L"\\\\.\\COM5"},                        // a device stays one
      {L"C:\\dir\\nul", L"\\\\.\\nul"},
  };
  for (const auto& [typed, system] : cases) EXPECT_EQ(cli::SystemPath(typed), system) << Utf8(typed);
}

// ---- names in every script, each a real program ----

// Real 64-bit and 32-bit programs of the Windows installation, copied under the test's names.
bool CopyRealProgram(int bitness, const std::wstring& to) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = bitness == 64 ? GetSystemDirectoryW(folder, MAX_PATH) : GetSystemWow64DirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const probe::Wow64RedirectionOff redirection_off;  // a 32-bit test reads the real System32
  return CopyFileW((std::wstring(folder) + L"\\notepad.exe").c_str(), testing::Literal(to).c_str(), FALSE) != 0;
}

class CliWin32Names : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.utf8() + "\\names";
    ASSERT_TRUE(testing::MakeLiteralFolder(Wide(folder_)));
    for (const auto& [name, bitness] : kNames) ASSERT_TRUE(CopyRealProgram(bitness, Wide(At(name)))) << name;
    std::cout << "ANSI code page of the test: " << GetACP() << "\n";
  }

  std::string At(const std::string& name) const { return folder_ + "\\" + name; }

  // The lines for every name, in the order of kNames (the walk's order: UTF-8 byte order).
  std::string Expected() const {
    std::string lines;
    for (const auto& [name, bitness] : kNames) lines += std::to_string(bitness) + "\t" + At(name) + "\n";
    return lines;
  }

  // The names in every script (UTF-8) and the kind of program under each, in the walk's order:
  // UTF-8 byte order.
  static std::vector<std::pair<std::string, int>> SortedNames() {
    std::vector<std::pair<std::string, int>> names;
    for (const testing::ScriptName& script : testing::kNamesInEveryScript) {
      names.emplace_back(Utf8(script.name), script.bitness);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  const std::vector<std::pair<std::string, int>> kNames = SortedNames();

  testing::WideTempDir dir_;
  std::string folder_;
};

TEST_F(CliWin32Names, ThroughArguments) {
  std::wstring arguments;
  for (const auto& [name, bitness] : kNames) arguments += L" \"" + Wide(At(name)) + L"\"";
  const testing::ProcessResult result = RunProbeProcess(dir_.path(), arguments, "");
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, Expected());
  // A gate over the 64-bit ones only passes when every one of them was read.
  std::wstring wide_ones = L"--require 64";
  for (const auto& [name, bitness] : kNames) {
    if (bitness == 64) wide_ones += L" \"" + Wide(At(name)) + L"\"";
  }
  EXPECT_EQ(RunProbeProcess(dir_.path(), wide_ones, "").exit_code, 0u);
}

TEST_F(CliWin32Names, ThroughStandardInput) {
  std::string lines;
  std::string records;
  for (const auto& [name, bitness] : kNames) {
    lines += At(name) + "\r\n";
    records += At(name) + '\0';
  }
  EXPECT_EQ(RunProbeProcess(dir_.path(), L"-", lines).out, Expected());
  EXPECT_EQ(RunProbeProcess(dir_.path(), L"-0", records).out, Expected());
}

TEST_F(CliWin32Names, ThroughAWalk) {
  const testing::ProcessResult result = RunProbeProcess(dir_.path(), L"-r \"" + Wide(folder_) + L"\"", "");
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, Expected());
}

TEST_F(CliWin32Names, InJson) {
  std::wstring arguments = L"--format jsonl -r \"" + Wide(folder_) + L"\"";
  std::string expected;
  for (const auto& [name, bitness] : kNames) {
    std::string json;
    cli::AppendJsonString(json, At(name), cli::PathEncoding::kUtf8);
    expected += "{\"path\":" + json + ",\"bitness\":" + std::to_string(bitness) + ",\"reason\":\"" +
                (bitness == 64 ? "pe32+" : "pe32") + "\"}\n";
  }
  EXPECT_EQ(RunProbeProcess(dir_.path(), arguments, "").out, expected);
}

// A console shows what it is given as UTF-16: every name, whatever the console's code page.
class CliWin32Console : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    // GetConsoleMode, by which the tool knows a console, needs read access as well.
    screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
    Clear();
  }
  void TearDown() override {
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
    FreeConsole();
  }

  void Clear() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen_, &info);
    DWORD written = 0;
    FillConsoleOutputCharacterW(screen_, L' ', static_cast<DWORD>(info.dwSize.X * info.dwSize.Y), kHome, &written);
    SetConsoleCursorPosition(screen_, kHome);
  }

  // The first line, read as one text over the first rows: a line longer than a row goes on in
  // the next.
  std::wstring FirstLine() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen_, &info);
    std::wstring shown(static_cast<std::size_t>(std::max<SHORT>(info.dwSize.X, 80)) * 3, L'\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen_, shown.data(), static_cast<DWORD>(shown.size()), kHome, &read));
    shown.resize(read);
    return shown;
  }

  // Types the name and a line break, then Ctrl+Z, and reads it back through the tool's source.
  void ExpectTypedLineReadAsUtf8(std::u8string_view name);
  // Runs the tool on a file of the given kind, with this console as its standard output.
  void ExpectToolWritesName(const std::wstring& file, int bitness);

  static constexpr COORD kHome{0, 0};
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

// Where to cut a UTF-8 text inside a character: in the first one of four bytes (a surrogate pair
// in UTF-16), or else in the first one of more than one byte.
std::size_t CutInsideACharacter(const std::string& text) {
  for (const unsigned lead : {0xF0u, 0xC0u}) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) >= lead) return i + 1;
    }
  }
  return text.size();
}

TEST_F(CliWin32Console, TheSinkWritesUnicodeText) {
  for (const testing::ScriptName& script : testing::kNamesInEveryScript) {
    SCOPED_TRACE(script.why);
    Clear();
    HANDLE writer = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), screen_, GetCurrentProcess(), &writer, 0, FALSE, DUPLICATE_SAME_ACCESS));
    std::FILE* console = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(writer), 0), "wb");
    ASSERT_NE(console, nullptr);
    const std::string line = "64\t" + Utf8(script.name);
    {
      cli::FileSink sink(console);
      // In two pieces, cut inside a character: the sink keeps the start until the rest arrives.
      const std::size_t cut = CutInsideACharacter(line);
      ASSERT_LT(cut, line.size());
      EXPECT_TRUE(sink.Write(line.substr(0, cut)));
      EXPECT_TRUE(sink.Write(line.substr(cut) + "\n"));
    }
    std::fclose(console);
    const std::wstring text = FirstLine();
    EXPECT_EQ(text.substr(0, 2), L"64") << Utf8(text);
    EXPECT_NE(text.find(testing::Wide(script.name)), std::wstring::npos) << Utf8(text);
  }
}

// Names typed into the console arrive as UTF-8, whatever the console's input code page.
TEST_F(CliWin32Console, TheSourceReadsTypedNamesAsUtf8) {
  for (const testing::ScriptName& script : testing::kNamesInEveryScript) {
    SCOPED_TRACE(script.why);
    ExpectTypedLineReadAsUtf8(script.name);
  }
}

void CliWin32Console::ExpectTypedLineReadAsUtf8(std::u8string_view name) {
  HANDLE keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(keyboard, INVALID_HANDLE_VALUE);
  const std::wstring typed = testing::Wide(name) + L"\r\x1a\r";  // a line, then Ctrl+Z
  std::vector<INPUT_RECORD> keys;
  for (const wchar_t c : typed) {
    for (const BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD key{};
      key.EventType = KEY_EVENT;
      key.Event.KeyEvent.bKeyDown = down;
      key.Event.KeyEvent.wRepeatCount = 1;
      key.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
      key.Event.KeyEvent.uChar.UnicodeChar = c;
      keys.push_back(key);
    }
  }
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(keyboard, keys.data(), static_cast<DWORD>(keys.size()), &written));
  std::FILE* in = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(keyboard), _O_RDONLY), "rb");
  ASSERT_NE(in, nullptr);
  std::string read;
  {
    cli::FileSource source(in);
    char block[7];  // smaller than the line: what does not fit waits for the next read
    for (std::size_t got; (got = source.Read(block, sizeof block)) != 0;) read.append(block, got);
    EXPECT_FALSE(source.failed());
  }
  std::fclose(in);
  EXPECT_EQ(read, Utf8(name) + "\r\n");
}

TEST_F(CliWin32Console, TheToolWritesEveryNameIntoItsConsole) {
  testing::WideTempDir dir;
  for (const testing::ScriptName& script : testing::kNamesInEveryScript) {
    SCOPED_TRACE(script.why);
    Clear();
    ExpectToolWritesName(dir.path() + L"\\" + testing::Wide(script.name), script.bitness);
  }
}

void CliWin32Console::ExpectToolWritesName(const std::wstring& file, int bitness) {
  ASSERT_TRUE(testing::WriteLiteral(file, testing::PeOf(bitness)));
  // The tool inherits this console as its standard output.
  std::wstring line = L"\"" + testing::ToolExecutable() + L"\" \"" + file + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(testing::Patiently(std::chrono::seconds(60)).count()));
  DWORD exit_code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &exit_code);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 0xDEAD);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(exit_code, 0u);
  const std::wstring text = FirstLine();
  EXPECT_NE(text.find(std::to_wstring(bitness)), std::wstring::npos) << Utf8(text);
  EXPECT_NE(text.find(file.substr(file.find_last_of(L'\\') + 1)), std::wstring::npos) << Utf8(text);
}

// The executable's own manifest asks for the UTF-8 ANSI code page, so that whatever narrow text
// the C runtime handles is UTF-8 as well.
TEST(CliWin32Manifest, AsksForTheUtf8CodePage) {
  HMODULE tool = LoadLibraryExW(testing::ToolExecutable().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(tool, nullptr);
  HRSRC found = FindResourceW(tool, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(tool, found)));
  ASSERT_NE(bytes, nullptr);
  const std::string manifest(bytes, SizeofResource(tool, found));
  FreeLibrary(tool);
  EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
                          "</activeCodePage>"),
            std::string::npos)
      << manifest;
}

// ---- names that the path rules would rewrite ----

struct RewrittenNamesCase {
  const char* name;
  std::vector<std::pair<const char*, int>> files;  // path in the tree, bitness (64 or 32)
  std::vector<const char*> arguments;              // "T" stands for the tree
  std::vector<std::pair<const char*, const char*>> lines;  // bitness, path in the tree ("" for T itself)
  DWORD exit_code;
};

class CliWin32RewrittenNames : public ::testing::TestWithParam<RewrittenNamesCase> {};

TEST_P(CliWin32RewrittenNames, EveryEntryIsTheOneListed) {
  const RewrittenNamesCase& c = GetParam();
  testing::WideTempDir dir;
  const std::string tree = dir.utf8() + "\\T";
  ASSERT_TRUE(testing::MakeLiteralFolder(Wide(tree)));
  for (const auto& [path, bitness] : c.files) {
    const std::string full = tree + "\\" + path;
    const std::size_t folder_end = full.rfind('\\');
    if (folder_end > tree.size()) testing::MakeLiteralFolder(Wide(full.substr(0, folder_end)));
    ASSERT_TRUE(testing::WriteLiteral(Wide(full), bitness == 64 ? testing::Pe32Plus() : testing::Pe32())) << path;
  }
  std::wstring arguments = L"--explain";
  for (const char* argument : c.arguments) {
    const std::string text = argument;
    arguments += L" \"" + Wide(text.substr(0, 1) == "T" ? tree + text.substr(1) : text) + L"\"";
  }
  std::string expected;
  for (const auto& [bitness, path] : c.lines) {
    expected += std::string(bitness) + "\t" + tree + (*path != '\0' ? "\\" : "") + path + "\t" +
                (std::string(bitness) == "64" ? "pe32+" : "pe32") + "\n";
  }
  const testing::ProcessResult result = RunProbeProcess(dir.path(), arguments, "", std::chrono::seconds(30));
  ASSERT_NE(result.exit_code, static_cast<DWORD>(STILL_ACTIVE)) << "hung, and was ended after 30 s";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliWin32RewrittenNames,
    ::testing::Values(
        RewrittenNamesCase{"trailing_dot_file", {{"evil.exe.", 32}, {"evil.exe", 64}}, {"--require", "64", "-r", "T"},
                           {{"64", "evil.exe"}, {"32", "evil.exe."}}, 1},
        RewrittenNamesCase{"trailing_space_file", {{"space.exe ", 32}, {"space.exe", 64}}, {"--require", "64", "-r", "T"},
                           {{"64", "space.exe"}, {"32", "space.exe "}}, 1},
        RewrittenNamesCase{"trailing_dot_folder", {{"sub.\\a.exe", 32}, {"sub\\a.exe", 64}}, {"--require", "64", "-r", "T"},
                           {{"64", "sub\\a.exe"}, {"32", "sub.\\a.exe"}}, 1},
        RewrittenNamesCase{"trailing_dot_folder_alone", {{"sub.\\a.exe", 32}}, {"-r", "T"}, {{"32", "sub.\\a.exe"}}, 0},
        RewrittenNamesCase{"device_names",
                           {{"com5.exe", 64}, {"aux.exe", 64}, {"nul.exe", 64}, {"deeper\\lpt1.exe", 64}},
                           {"--require", "64", "-r", "T"},
                           {{"64", "aux.exe"}, {"64", "com5.exe"}, {"64", "deeper\\lpt1.exe"}, {"64", "nul.exe"}}, 0},
        // What the user types keeps the meaning Windows gives it: the trailing dot is dropped.
        RewrittenNamesCase{"typed_path", {{"evil.exe.", 32}, {"evil.exe", 64}}, {"T\\evil.exe."},
                           {{"64", "evil.exe."}}, 0}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// ---- paths longer than MAX_PATH ----

class CliWin32LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    deep_ = dir_.path();
    for (int level = 0; level < 12; ++level) {
      deep_ += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + level));
      ASSERT_TRUE(testing::MakeLiteralFolder(deep_));
    }
    ASSERT_GT(deep_.size(), 480u);
    ASSERT_TRUE(testing::WriteLiteral(deep_ + L"\\deep.exe", testing::Pe32Plus()));
    ASSERT_TRUE(testing::WriteLiteral(deep_ + L"\\deep32.exe", testing::Pe32()));
  }

  testing::WideTempDir dir_;
  std::wstring deep_;
};

TEST_F(CliWin32LongPaths, OperandsAndWalks) {
  const std::string deep = Utf8(deep_);
  const std::string file = deep + "\\deep.exe";
  const std::string first = Utf8(dir_.path()) + "\\" + std::string(40, 'a');
  const struct {
    const char* name;
    std::wstring arguments;
    std::string out;
  } cases[] = {
      {"operand", L"--explain \"" + Wide(file) + L"\"", "64\t" + file + "\tpe32+\n"},
      {"literal_operand", L"--explain \"\\\\?\\" + Wide(file) + L"\"", "64\t\\\\?\\" + file + "\tpe32+\n"},
      {"operand_with_dot_dot", L"\"" + Wide(deep + "\\..\\" + std::string(40, 'l') + "\\deep.exe") + L"\"",
       "64\t" + deep + "\\..\\" + std::string(40, 'l') + "\\deep.exe\n"},
      {"relative_operand", L"\"" + Wide(file.substr(Utf8(dir_.path()).size() + 1)) + L"\"",
       "64\t" + file.substr(Utf8(dir_.path()).size() + 1) + "\n"},
      {"walk", L"-r \"" + Wide(first) + L"\"", "64\t" + deep + "\\deep.exe\n32\t" + deep + "\\deep32.exe\n"},
      {"walk_of_a_long_folder", L"-r \"" + Wide(deep) + L"\"", "64\t" + deep + "\\deep.exe\n32\t" + deep + "\\deep32.exe\n"},
  };
  for (const auto& c : cases) {
    const testing::ProcessResult result = RunProbeProcess(dir_.path(), c.arguments, "");
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.exit_code, 0u) << c.name << ": " << result.err;
  }
  // A gate over the long paths passes once every one of them was read.
  EXPECT_EQ(RunProbeProcess(dir_.path(), L"--require 64 \"" + Wide(file) + L"\" - ", file + "\n").exit_code, 0u);
}

// ---- the 32-bit build over System32 ----

bool IsWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// A 32-bit process sees System32 redirected to SysWOW64. The walk must list and open the same
// folder: the one the path names.
class CliWin32System32 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsWow64()) GTEST_SKIP() << "only a 32-bit process on 64-bit Windows sees System32 redirected";
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring name = L"quorvel-test-" + std::to_wstring(GetCurrentProcessId());
    system32_ = std::wstring(windows) + L"\\System32\\" + name;
    syswow64_ = std::wstring(windows) + L"\\SysWOW64\\" + name;
    // Both made with the redirection off, so that each is the folder its path names.
    const probe::Wow64RedirectionOff redirection_off;
    ASSERT_TRUE(testing::MakeLiteralFolder(system32_));
    ASSERT_TRUE(testing::MakeLiteralFolder(system32_ + L"\\only"));
    ASSERT_TRUE(testing::MakeLiteralFolder(syswow64_));
    ASSERT_TRUE(testing::WriteLiteral(system32_ + L"\\both.exe", testing::Pe32()));
    ASSERT_TRUE(testing::WriteLiteral(system32_ + L"\\wide.exe", testing::Pe32Plus()));
    ASSERT_TRUE(testing::WriteLiteral(system32_ + L"\\only\\narrow.exe", testing::Pe32()));
    ASSERT_TRUE(testing::WriteLiteral(syswow64_ + L"\\both.exe", testing::Pe32()));
  }
  void TearDown() override {
    const probe::Wow64RedirectionOff redirection_off;
    if (!system32_.empty()) testing::RemoveLiteralTree(system32_);
    if (!syswow64_.empty()) testing::RemoveLiteralTree(syswow64_);
  }

  std::wstring system32_;
  std::wstring syswow64_;
};

TEST_F(CliWin32System32, WalkListsAndOpensTheFolderThePathNames) {
  const std::string folder = Utf8(system32_);
  const testing::ToolResult result = testing::RunTool({"-r", "--explain", "--require", "32", folder});
  EXPECT_EQ(result.out, "32\t" + folder + "\\both.exe\tpe32\n" +  //
                            "32\t" + folder + "\\only\\narrow.exe\tpe32\n" +  //
                            "64\t" + folder + "\\wide.exe\tpe32+\n");
  EXPECT_EQ(result.exit_code, cli::kExitRequirementFailed);
  // A folder that only System32 has is walked too.
  const testing::ToolResult only = testing::RunTool({"-r", "--require", "32", folder + "\\only"});
  EXPECT_EQ(only.out, "32\t" + folder + "\\only\\narrow.exe\n");
  EXPECT_EQ(only.exit_code, cli::kExitOk);
}

}  // namespace
}  // namespace quorvel
