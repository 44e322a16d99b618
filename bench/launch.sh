#!/usr/bin/env bash
# Start-up under Wine: quorvel.exe as released (stripped, from its release build) against a bare
# window that does the same unavoidable platform work (bench/launch/bare_window.cpp), and against
# the bare window with the system's part of quorvel.exe's window added (icons, themed controls,
# the drop target's registration), all built with the same flags and stripped alike. Prints each
# round and the medians; run by hand, never by the tests: the figures depend on the machine and
# on what else it is doing.
#   QUORVEL_LAUNCH_PAIRS  timed rounds after the warm-up (default 9, at least 7)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../scripts/checkout-path.sh
source scripts/checkout-path.sh
checkout_path_enter
root="$(pwd)"
build=build/release-win64
out=build/launch

if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p build
  cmake --preset release-win64 >build/configure-release-win64.log 2>&1 || { cat build/configure-release-win64.log; exit 1; }
fi
cmake --build --preset release-win64 --target quorvel quorvel_bare_window quorvel_bare_window_controls quorvel_launch_bench
rm -rf "$out"
mkdir -p "$out"
# Stripped as scripts/release.sh strips them (the debug link makes no difference to a start).
x86_64-w64-mingw32-strip -o "$out/quorvel.exe" "$build/app/quorvel.exe"
x86_64-w64-mingw32-strip -o "$out/bare_window.exe" "$build/bench/launch/quorvel_bare_window.exe"
x86_64-w64-mingw32-strip -o "$out/bare_window_controls.exe" "$build/bench/launch/quorvel_bare_window_controls.exe"
cp "$build/bench/launch/quorvel_launch_bench.exe" "$out/"

# shellcheck source=../scripts/wine-env.sh
source scripts/wine-env.sh
trap wine_env_stop EXIT
wine_env_start "$root/build/wine-launch"
windows_path() { local p="$root/$1"; echo "Z:${p//\//\\}"; }
wine "$out/quorvel_launch_bench.exe" "$(windows_path "$out/quorvel.exe")" "$(windows_path "$out/bare_window.exe")" \
  "${QUORVEL_LAUNCH_PAIRS:-9}" "$(windows_path "$out/bare_window_controls.exe")" </dev/null
echo "load average during the run (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wine: $(wine --version 2>/dev/null || true)"
echo "machine: $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
