#!/usr/bin/env bash
# Builds Quorvel and starts it. On Linux it runs under Wine: on your display when DISPLAY is set,
# otherwise on a private virtual display, where a screenshot is saved instead.
# QUORVEL_WINE_DPI=144 runs it at 150 % display scaling (the picture then goes to
# build/screenshot-144.png).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=checkout-path.sh
source scripts/checkout-path.sh
checkout_path_enter
root="$(pwd)"
step() { printf '\n==> %s\n' "$*"; }

if [ "${QUORVEL_SKIP_DEPS:-}" != 1 ]; then
  step "checking packages"
  bash scripts/install-deps.sh
fi

for preset in native win64 win32; do
  step "building: $preset"
  mkdir -p build
  cmake --preset "$preset" >"build/configure-$preset.log" 2>&1 || { cat "build/configure-$preset.log"; exit 1; }
  cmake --build --preset "$preset"
done

step "the command-line probe on the executables just built"
build/native/cli/quorvel-probe build/win64/cli/quorvel-probe.exe build/win32/cli/quorvel-probe.exe \
  build/native/cli/quorvel-probe

step "starting Quorvel under Wine"
exe="$root/build/win64/app/quorvel.exe"
if [ -n "${DISPLAY:-}" ]; then
  # On your display: Quorvel runs until you close its window.
  export QUORVEL_USE_DISPLAY=1
fi
# shellcheck source=wine-env.sh
source scripts/wine-env.sh
trap wine_env_stop EXIT
# A Western system locale (code page 1252) unless QUORVEL_LOCALE names another: the program runs
# in UTF-8 and shows its Chinese texts under any.
wine_env_start "$root/build/wine-start${QUORVEL_WINE_DPI:+-$QUORVEL_WINE_DPI}" "${QUORVEL_LOCALE:-en_US.UTF-8}"
if [ -n "${QUORVEL_USE_DISPLAY:-}" ]; then
  code=0
  wine "$exe" </dev/null || code=$?
  echo "Quorvel ended with exit code $code"
else
  # No display of yours: run on the private one for a few seconds and keep a picture of it.
  wine "$exe" </dev/null >/dev/null 2>&1 &
  quorvel_pid=$!
  for _ in $(seq 1 30); do
    xwininfo -root -tree -display "$DISPLAY" 2>/dev/null | grep -q 'Wine desktop' && break
    sleep 0.2
  done
  sleep 2
  # Let it answer for a 64-bit program, itself, chosen through its own button and dialog.
  wine "$root/build/win64/tests/e2e/show_answer.exe" "Z:${exe//\//\\}" </dev/null ||
    echo "(could not make Quorvel show an answer; the picture shows it as it started)"
  sleep 1
  picture="$root/build/screenshot${QUORVEL_WINE_DPI:+-$QUORVEL_WINE_DPI}.png"
  bash scripts/screenshot.sh "$picture" >/dev/null
  echo "Quorvel ran on a private display ($DISPLAY) and answered for itself;"
  echo "its window is saved in $picture"
  wine_env_stop
  wait "$quorvel_pid" 2>/dev/null || true
fi
