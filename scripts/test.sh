#!/usr/bin/env bash
# Builds everything and runs every test suite:
#   native (g++), native under AddressSanitizer + UndefinedBehaviorSanitizer, the libFuzzer
#   target for a bounded time, and the Windows builds (x86-64, x86) under Wine on a virtual display;
#   the x86-64 suite once under a Western and once under a Chinese system locale.
# Suites that share no Wine prefix and no display run side by side. Every report (CTest's JUnit,
# GoogleTest's XML) and the ledger of suites go to build/results; scripts/results.py reads them
# and prints each suite's line, the failing suites and cases, and the closing line
# "total: N passed, N failed".
# Environment: QUORVEL_FUZZ_SECONDS (default 60), QUORVEL_SKIP_DEPS=1 to skip the package check.
# QUORVEL_X86=native|emulate|skip: how the x86 suites run (default: the first that works here).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=checkout-path.sh
source scripts/checkout-path.sh
checkout_path_enter
root="$(pwd)"

# Each step line carries the time since the start, so a log shows what each phase took.
step() { printf '\n==> [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"; }

if [ "${QUORVEL_SKIP_DEPS:-}" != 1 ]; then
  step "checking packages"
  bash scripts/install-deps.sh
fi

build() {
  local preset="$1"
  step "configuring and building: $preset"
  mkdir -p build
  cmake --preset "$preset" >"build/configure-$preset.log" 2>&1 || { cat "build/configure-$preset.log"; exit 1; }
  shift
  cmake --build --preset "$preset" "$@"
}

# Every suite runs even when an earlier one failed; the run fails at the end. What each suite did
# is read from the reports it writes (CTest's JUnit file, GoogleTest's XML), in one place:
# scripts/results.py keeps the ledger and prints the closing line.
results="$root/build/results"
ledger="$results/ledger.tsv"
record() { python3 "$root/scripts/results.py" record "$ledger" "$@"; }

# run COMMAND...: runs it in the background and waits for it. A shell waiting for a command in
# the foreground handles an interruption only after that command ends, and CTest goes on after
# Ctrl-C; waiting for a background one, the shell's trap runs at once and ends it (child_end).
CHILD=""
run() {
  "$@" &
  CHILD=$!
  local code=0
  wait "$CHILD" || code=$?
  CHILD=""
  return "$code"
}
child_end() {
  [ -n "$CHILD" ] || return 0
  kill -TERM "$CHILD" 2>/dev/null || true
  wait "$CHILD" 2>/dev/null || true
  CHILD=""
}

# suite NAME CTEST-ARGUMENTS...: one CTest run, its JUnit report in build/results.
suite() {
  local name="$1"
  shift
  local report="$results/${name//[^A-Za-z0-9_.-]/_}.xml" code=0
  run ctest "$@" --output-junit "$report" || code=$?
  record "$name" "$code" "$report" || true
}

# check NAME COMMAND...: a check of its own outside CTest, one case.
check() {
  local name="$1"
  shift
  local code=0
  run "$@" || code=$?
  record "$name" "$code" || true
}

build native
build sanitize
build fuzz --target probe_fuzzer probe_fuzz_seeds
build win64
build win32
rm -rf "$results"
mkdir -p "$results"

# Suites that share no Wine prefix and no display run side by side, each in a lane of its own:
# a background job with its output in build/results/LANE.log, shown when the lane ends. Most
# of a suite's time is waiting (for a window, a process, a timer), which a second lane fills.
lane_pids=()
lane_names=()
lane() {
  local name="$1"
  shift
  echo "    $name runs beside the rest; its output: build/results/$name.log"
  # A process group of its own, so that an interruption ends the whole lane.
  set -m
  ("$@") </dev/null >"$results/$name.log" 2>&1 &
  set +m
  lane_pids+=($!)
  lane_names+=("$name")
}
lanes_join() {
  local i code
  for i in "${!lane_pids[@]}"; do
    code=0
    wait "${lane_pids[$i]}" || code=$?
    step "the output of ${lane_names[$i]}"
    cat "$results/${lane_names[$i]}.log"
    # A lane that ended early left suites unrecorded: that alone fails the run.
    [ "$code" -eq 0 ] || record "${lane_names[$i]} ended early" "$code" || true
  done
  lane_pids=()
  lane_names=()
}
lanes_end() {
  local pid
  for pid in "${lane_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${lane_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# The native probe against every executable of one Windows build: all answer BITS.
probe_check() {
  local bits="$1" preset="$2" exes
  mapfile -t exes < <(find "build/$preset" -name '*.exe' -not -path '*/CMakeFiles/*' | sort)
  if build/native/cli/quorvel-probe --require "$bits" "${exes[@]}" >"build/probe-$preset.txt"; then
    echo "${#exes[@]} executables in build/$preset answer $bits"
  else
    grep -v "^$bits	" "build/probe-$preset.txt" || true
    return 1
  fi
}

fuzz() {
  mkdir -p build/fuzz/corpus
  # The starting corpus, from one generator (tests/fuzz/write_seeds.cpp): bare headers and whole
  # small images.
  build/fuzz/tests/fuzz/probe_fuzz_seeds build/fuzz/corpus || return
  local code=0
  build/fuzz/tests/fuzz/probe_fuzzer -dict=tests/fuzz/probe.dict -max_total_time="${QUORVEL_FUZZ_SECONDS:-60}" \
    -print_final_stats=1 build/fuzz/corpus 2>build/fuzz/fuzz.log || code=$?
  if [ "$code" -ne 0 ]; then
    tail -50 build/fuzz/fuzz.log
    return "$code"
  fi
  grep -E '^stat::number_of_executed_units' build/fuzz/fuzz.log || true
}

# The suites that need no Wine: native, the probe on the Windows builds, sanitizers, fuzzing.
host_suites() {
  step "native tests"
  suite native --preset native
  step "the native probe on the Windows executables just built: x86-64 ones 64, x86 ones 32"
  # A small check of its own, outside CTest: it needs all three builds.
  check probe-win64 probe_check 64 win64
  check probe-win32 probe_check 32 win32
  step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  suite sanitize --preset sanitize
  # The preset builds only the command-line tool's and the probe's tests, whose reads run on threads.
  build tsan
  step "the command-line tool's and the probe's tests under ThreadSanitizer"
  suite tsan --preset tsan
  step "fuzzing the probe for ${QUORVEL_FUZZ_SECONDS:-60} s"
  check fuzz fuzz
}

# shellcheck source=wine-env.sh
source scripts/wine-env.sh
# shellcheck source=wine-x86.sh
source scripts/wine-x86.sh
# Whatever ends the run, the lanes, the Wine environment and the emulator's registration go
# with it (wine-x86.sh).
trap 'child_end; lanes_end; wine_env_stop; x86_emulation_stop' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
x86_usable=1
x86_mode_choose || x86_usable=0
echo "x86 tests: $QUORVEL_X86_WHY"

step "tests that need no Wine"
lane host host_suites

# A fresh prefix in DIR with LOCALE. binfmt_misc entries are machine-wide: under emulation one is
# held only while 32-bit programs run, here for the prefix's 32-bit half (wineboot).
prefix_start() {
  if [ "$QUORVEL_X86_MODE" = emulate ] && [ "$x86_usable" = 1 ]; then
    x86_emulation_start || echo "x86: the emulator could not be registered"
  fi
  wine_env_start "$@"
  x86_emulation_stop
}

# The x86-64 suite under a Western system locale (code page 1252), then the window at other
# display scales, each in a prefix and on a display of its own.
western_suites() {
  trap 'child_end; wine_env_stop; x86_emulation_stop' EXIT
  trap 'exit 143' TERM
  step "x86-64 Windows tests, system locale en_US.UTF-8"
  prefix_start "$root/build/wine-en_US" en_US.UTF-8
  suite "win64 en_US.UTF-8" --preset win64
  step "the window at other display scales"
  # A prefix of its own for each scale: Wine gives every program the LogPixels its prefix had
  # when the program started.
  local dpi
  for dpi in 120 144 192; do
    wine_env_stop
    QUORVEL_WINE_DPI="$dpi" prefix_start "$root/build/wine-dpi$dpi"
    suite "win64-dpi$dpi" --preset win64 -R '^Dpi\.'
  done
}

step "Windows tests under Wine, system locale zh_CN.UTF-8"
# The x86-64 suite under a Chinese system locale (code page 936); the program runs in code page
# 65001 under both locales. The x86 suites and the release check use this prefix too.
prefix_start "$root/build/wine" zh_CN.UTF-8
# The lanes share the build folders: the test lists are discovered (CTest runs each executable
# once for its list) before the second lane starts, so that no two runs write them at once.
ctest --preset win64 -N >/dev/null
if [ "$QUORVEL_X86_MODE" = native ] && [ "$x86_usable" = 1 ]; then ctest --preset win32 -N >/dev/null; fi
lane western western_suites
suite "win64 zh_CN.UTF-8" --preset win64

if [ "$x86_usable" = 0 ]; then
  record "win32: $QUORVEL_X86_WHY" 1 || true
elif [ "$QUORVEL_X86_MODE" = native ]; then
  step "x86 tests"
  suite win32 --preset win32
elif [ "$QUORVEL_X86_MODE" = emulate ]; then
  step "x86 tests, each executable once, under emulation"
  if x86_emulation_start; then
    x86_run_whole build/win32 "$ledger"
  else
    record "win32: the emulator could not be registered" 1 || true
  fi
  x86_emulation_stop
  # A 32-bit program that outlived a test that crashed under emulation still runs emulated and
  # holds its files; the release check below uses the same prefix.
  wine_env_restart
fi

step "the release: built twice and compared, its Debian package installed, the tests on its quorvel.exe"
# A check of its own (scripts/check-release.sh), counted as one case; it uses the Wine
# environment started above. It runs the released x86 program's tests where the kernel runs
# 32-bit programs itself: the emulator is no longer registered here, and those tests (one
# process per case, the file dialog among them) are the kind that run natively only.
release_wine32="${QUORVEL_WINE32:-0}"
if [ "$release_wine32" = 1 ] && [ "$QUORVEL_X86_MODE" = emulate ] && ! x86_native_works; then
  echo "the released x86 quorvel.exe's tests run natively only: this kernel runs no 32-bit programs"
  release_wine32=0
fi
check release env QUORVEL_SKIP_DEPS=1 QUORVEL_WINE32="$release_wine32" bash scripts/check-release.sh
wine_env_stop

lanes_join
step "done"
python3 scripts/results.py summary "$ledger"
