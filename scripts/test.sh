#!/usr/bin/env bash
# Builds everything and runs every test suite:
#   native (g++), native under AddressSanitizer + UndefinedBehaviorSanitizer, the libFuzzer
#   target for a bounded time, and the Windows builds (x86-64, x86) under Wine on a virtual display;
#   the x86-64 suite once under a Western and once under a Chinese system locale.
# Environment: QUORVEL_FUZZ_SECONDS (default 60), QUORVEL_SKIP_DEPS=1 to skip the package check.
# QUORVEL_X86=native|emulate|skip: how the x86 suites run (default: the first that works here).
set -euo pipefail
cd "$(dirname "$0")/.."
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

# Every suite runs even when an earlier one failed; the run fails at the end.
failed_suites=()
passed_total=0
failed_total=0
suite() {
  local name="$1"
  shift
  local log
  log="$(mktemp)"
  if ctest "$@" 2>&1 | tee "$log"; [ "${PIPESTATUS[0]}" -ne 0 ]; then
    failed_suites+=("$name")
  fi
  local line
  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
  if [ -n "$line" ]; then
    local failed total
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
    passed_total=$((passed_total + total - failed))
    failed_total=$((failed_total + failed))
  fi
  rm -f "$log"
}

build native
build sanitize
build fuzz --target probe_fuzzer probe_fuzz_seeds
build win64
build win32

step "native tests"
suite native --preset native

step "the native probe on the Windows executables just built: x86-64 ones 64, x86 ones 32"
# A small check of its own, outside CTest: it needs all three builds.
for pair in "64 win64" "32 win32"; do
  set -- $pair
  mapfile -t exes < <(find "build/$2" -name '*.exe' -not -path '*/CMakeFiles/*' | sort)
  if build/native/cli/quorvel-probe --require "$1" "${exes[@]}" >"build/probe-$2.txt"; then
    echo "${#exes[@]} executables in build/$2 answer $1"
    passed_total=$((passed_total + 1))
  else
    grep -v "^$1	" "build/probe-$2.txt" || true
    failed_suites+=("probe-$2")
    failed_total=$((failed_total + 1))
  fi
done

step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
suite sanitize --preset sanitize

step "fuzzing the probe for ${QUORVEL_FUZZ_SECONDS:-60} s"
mkdir -p build/fuzz/corpus
# The starting corpus, from one generator (tests/fuzz/write_seeds.cpp): bare headers and whole
# small images.
build/fuzz/tests/fuzz/probe_fuzz_seeds build/fuzz/corpus
build/fuzz/tests/fuzz/probe_fuzzer -dict=tests/fuzz/probe.dict -max_total_time="${QUORVEL_FUZZ_SECONDS:-60}" -print_final_stats=1 \
  build/fuzz/corpus 2>build/fuzz/fuzz.log || { tail -50 build/fuzz/fuzz.log; exit 1; }
grep -E '^stat::number_of_executed_units' build/fuzz/fuzz.log || true

step "Windows tests under Wine"
# shellcheck source=wine-env.sh
source scripts/wine-env.sh
# shellcheck source=wine-x86.sh
source scripts/wine-x86.sh
# Whatever ends the run, the emulator's registration goes with it (wine-x86.sh).
trap 'wine_env_stop; x86_emulation_stop' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
x86_usable=1
x86_mode_choose || x86_usable=0
echo "x86 tests: $QUORVEL_X86_WHY"
# The x86-64 suite under two system locales: a Western one (code page 1252) and a Chinese one
# (code page 936). The program runs in code page 65001 under both. The x86 suites run in the
# second prefix. binfmt_misc entries are machine-wide: one is held only while 32-bit programs
# run, for each prefix's 32-bit half (wineboot) and for the x86 suites.
for locale in en_US.UTF-8 zh_CN.UTF-8; do
  step "x86-64 Windows tests, system locale $locale"
  wine_env_stop
  if [ "$QUORVEL_X86_MODE" = emulate ] && [ "$x86_usable" = 1 ]; then
    x86_emulation_start || { echo "x86: the emulator could not be registered"; x86_usable=0; }
  fi
  wine_env_start "$root/build/wine" "$locale"
  x86_emulation_stop
  suite "win64 $locale" --preset win64
done
if [ "$x86_usable" = 0 ]; then
  failed_suites+=(win32)
  failed_total=$((failed_total + 1))
elif [ "$QUORVEL_X86_MODE" = native ]; then
  suite win32 --preset win32
elif [ "$QUORVEL_X86_MODE" = emulate ]; then
  step "x86 tests, each executable once, under emulation"
  if x86_emulation_start; then
    x86_run_whole build/win32
  else
    echo "x86: the emulator could not be registered"
    X86_FAILED=1 X86_FAILED_NAMES=(registration)
  fi
  x86_emulation_stop
  # A 32-bit program that outlived a test that crashed under emulation still runs emulated and
  # holds its files; the release check below uses the same prefix.
  wine_env_restart
  passed_total=$((passed_total + X86_PASSED))
  failed_total=$((failed_total + X86_FAILED))
  [ "${#X86_FAILED_NAMES[@]}" -eq 0 ] || failed_suites+=("win32: ${X86_FAILED_NAMES[*]}")
fi

step "the release: built twice and compared, its Debian package installed, the tests on its quorvel.exe"
# A check of its own (scripts/check-release.sh), counted as one suite; it uses the Wine
# environment started above.
if QUORVEL_SKIP_DEPS=1 bash scripts/check-release.sh; then
  passed_total=$((passed_total + 1))
else
  failed_suites+=("release")
  failed_total=$((failed_total + 1))
fi

step "the window at other display scales"
# A prefix of its own for each scale: Wine gives every program the LogPixels its prefix had when
# the program started.
for dpi in 120 144 192; do
  wine_env_stop
  QUORVEL_WINE_DPI="$dpi" wine_env_start "$root/build/wine-dpi$dpi"
  suite "win64-dpi$dpi" --preset win64 -R '^Dpi\.'
done

echo
if [ "${#failed_suites[@]}" -ne 0 ]; then
  echo "failing suites: ${failed_suites[*]}"
fi
step "done"
echo "total: $passed_total passed, $failed_total failed"
[ "${#failed_suites[@]}" -eq 0 ]
