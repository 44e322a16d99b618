// quorvel-probe: the header probe for scripts. Everything but the wiring of the process's
// streams and arguments lives in the quorvel_cli library (cli.h), where the tests reach it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/std_streams.h"

#ifdef _WIN32
#include "common/system_library.h"
#include "cli/paths_win32.h"
#endif

namespace {

int Run(int argc, const char* const* argv) {
  quorvel::cli::PrepareStandardStreams();
  quorvel::cli::FileSource in(stdin);
  quorvel::cli::FileSink out(stdout);
  quorvel::cli::FileSink err(stderr);
  return quorvel::cli::Main(argc, argv, quorvel::cli::ToolFileAccess(), {in, out, err});
}

}  // namespace

#ifdef _WIN32
// The wide arguments, split by the C runtime's usual rules: the narrow ones would have lost every
// character outside the ANSI code page. The tool's paths are UTF-8.
int wmain(int argc, wchar_t** wide_argv) {
  // The tool loads no library of its own; whatever the system loads for it comes from the
  // system folder, never from the folder the tool was unpacked into.
  quorvel::KeepLibrarySearchInSystemFolder();
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(quorvel::cli::Utf8FromWide(wide_argv[i]));
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
