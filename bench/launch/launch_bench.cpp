// How long quorvel.exe takes from being started to showing its window, against the floor
// (bare_window.exe: the same window size and the same unavoidable platform work, nothing more),
// and, when given, against the bare window with the system's part of quorvel.exe's window added.
// They are started in turns, round after round, the order turned every round, so that whatever
// else the machine does weighs on all alike; one warm-up round is not counted. Each start is
// timed from CreateProcess to the first visible top-level window of the new process; the window
// is then closed and the process awaited. Prints the figures; decides nothing.
//   launch_bench.exe QUORVEL_EXE BARE_WINDOW_EXE [ROUNDS] [BARE_WINDOW_WITH_CONTROLS_EXE]
//   (ROUNDS at least 7, default 9)
// The paths come in wide and are used so: this program runs in the system's code page, which may
// lack characters of the build folder's name.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Search {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Milliseconds from CreateProcess to a visible window; negative when the program never showed one.
double LaunchToVisible(const std::wstring& exe) {
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const Clock::time_point start = Clock::now();
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  Search search{process.dwProcessId, nullptr};
  double elapsed = -1;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(1);
  }
  if (search.found != nullptr) PostMessageA(search.found, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Program {
  const char* name;
  std::wstring path;
  std::vector<double> times;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: launch_bench QUORVEL_EXE BARE_WINDOW_EXE [ROUNDS] [BARE_WINDOW_WITH_CONTROLS_EXE]\n");
    return 2;
  }
  const int rounds = argc > 3 ? _wtoi(argv[3]) : 9;
  if (rounds < 7) {
    std::fprintf(stderr, "launch_bench: at least 7 rounds\n");
    return 2;
  }
  std::vector<Program> programs = {{"quorvel.exe", argv[1], {}},
                                   {"bare window (OLE, comdlg32, shell32, manifest)", argv[2], {}}};
  if (argc > 4) programs.push_back({"bare window + icons, themed controls, drop target", argv[4], {}});

  // Warm-up: the file cache, Wine's own start of a new program kind.
  for (const Program& program : programs) {
    if (LaunchToVisible(program.path) < 0) {
      std::fprintf(stderr, "launch_bench: %s showed no window\n", program.name);
      return 1;
    }
  }
  // Each round starts every program once, the order turned by one place every round.
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    std::printf("  round %2d:", round + 1);
    for (std::size_t i = 0; i < programs.size(); ++i) {
      Program& program = programs[(static_cast<std::size_t>(round) + i) % programs.size()];
      const double time = LaunchToVisible(program.path);
      if (time < 0) {
        std::fprintf(stderr, "\nlaunch_bench: %s showed no window in round %d\n", program.name, round + 1);
        return 1;
      }
      program.times.push_back(time);
    }
    for (const Program& program : programs) std::printf("  %7.1f ms", program.times.back());
    std::printf("\n");
    ratios.push_back(programs[0].times.back() / programs[1].times.back());
  }
  // The fastest start of each shows what the program itself costs when nothing else gets in the
  // way; on a busy machine the medians carry the others' load too.
  std::printf("\nlaunch to visible window, median (fastest) of %d rounds after a warm-up round; the columns above\n",
              rounds);
  std::printf("are in this order\n");
  for (const Program& program : programs) {
    std::printf("  %-52s %7.1f ms (%6.1f ms)  %lld bytes\n", program.name, Median(program.times),
                *std::min_element(program.times.begin(), program.times.end()), FileSize(program.path));
  }
  const auto fastest = [](const Program& program) {
    return *std::min_element(program.times.begin(), program.times.end());
  };
  std::printf("quorvel.exe against the bare window: ratio of the fastest %.3f, of the medians %.3f (target at most\n",
              fastest(programs[0]) / fastest(programs[1]), Median(programs[0].times) / Median(programs[1].times));
  std::printf("1.10); median of the rounds' ratios %.3f\n", Median(ratios));
  if (programs.size() > 2) {
    std::printf("quorvel.exe against the bare window with controls: ratio of the fastest %.3f, of the medians %.3f\n",
                fastest(programs[0]) / fastest(programs[2]), Median(programs[0].times) / Median(programs[2].times));
  }
  return 0;
}
