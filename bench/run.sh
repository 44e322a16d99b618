#!/usr/bin/env bash
# Builds quorvel-probe and the benchmark in their own folder, optimised as the presets build it, generates the file set
# and prints the figures: quorvel-probe against the floor, and against file(1) where installed; the
# walk against find and fdfind (fd-find) piped into parallel runs of the tool, cold and warm.
#   QUORVEL_BENCH_DIR   where the generated files go (default /tmp/quorvel-bench)
#   QUORVEL_BENCH_COUNT how many files (default 20000, at least 20000)
#   QUORVEL_BENCH_RUNS  timed runs per program, the median is shown (default 9)
#   QUORVEL_BENCH_COLD_TREES  large real trees walked with a cold cache besides the set,
#                       separated by colons (default /usr; empty for none)
#   QUORVEL_BENCH_COLD_RUNS   runs per program and tree, cold and warm, in turns (default 3)
# The cold figures empty the page cache before each run: as root through
# /proc/sys/vm/drop_caches, otherwise by evicting the trees' files with posix_fadvise.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../scripts/checkout-path.sh
source scripts/checkout-path.sh
checkout_path_enter
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target quorvel-probe quorvel_bench quorvel_bench_floor quorvel_bench_nothing

dir="${QUORVEL_BENCH_DIR:-/tmp/quorvel-bench}"
rm -rf "$dir"
file_args=()
if command -v file >/dev/null 2>&1; then
  file_args=(--file "$(command -v file)")
  file --version | head -n 1
else
  echo "file is not installed: no figure for it"
fi
fdfind_args=()
if command -v fdfind >/dev/null 2>&1; then
  fdfind_args=(--fdfind "$(command -v fdfind)")
  fdfind --version | head -n 1
else
  echo "fdfind is not installed (scripts/install-deps.sh installs fd-find): no figure for its pipeline"
fi
cold_args=()
IFS=: read -r -a cold_trees <<<"${QUORVEL_BENCH_COLD_TREES-/usr}"
for tree in "${cold_trees[@]}"; do
  if [ -n "$tree" ]; then cold_args+=(--cold-tree "$tree"); fi
done
"$build/bench/quorvel_bench" \
  --tool "$build/cli/quorvel-probe" \
  --floor "$build/bench/quorvel_bench_floor" \
  --nothing "$build/bench/quorvel_bench_nothing" \
  --dir "$dir" \
  --count "${QUORVEL_BENCH_COUNT:-20000}" \
  --runs "${QUORVEL_BENCH_RUNS:-9}" \
  --cold-runs "${QUORVEL_BENCH_COLD_RUNS:-3}" \
  "${cold_args[@]}" \
  "${file_args[@]}" \
  "${fdfind_args[@]}"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "machine: $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
