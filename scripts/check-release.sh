#!/usr/bin/env bash
# Checks a release the way CI must see it (scripts/test.sh runs this as one suite):
#   1. scripts/release.sh in this checkout, then again in a fresh clone of the same commit in
#      another folder, later and under another time zone: every file in dist/ byte for byte equal;
#      that folder's name holds a space, Chinese and Korean characters and an emoji, so the
#      release is also made, the same, where no ANSI code page can name the folder, and shell
#      characters, an apostrophe and a ';';
#   2. the x86-64 quorvel.exe in its zip is at most 128 KiB; each program zip carries LICENSE.txt,
#      the text of LICENSE with CRLF line ends;
#   3. the Debian package installs with dpkg -i, `quorvel-probe --version` answers with the
#      release's version and `man -w quorvel-probe` finds the page; lintian reports no error;
#      the package is removed again;
#   4. the tests that start quorvel.exe (process and end-to-end) run against the released
#      executable, unpacked from its zip (QUORVEL_TEST_EXE) into a folder named as in 1, under
#      Wine.
# With uncommitted changes, the clone is of a snapshot commit of the working tree (made with a
# private index, with HEAD's dates; no branch or ref is touched), so both builds see the same files.
# dpkg -i needs root (or sudo). QUORVEL_SKIP_DEPS=1 skips the package check.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=checkout-path.sh
source scripts/checkout-path.sh
checkout_path_enter
root="$(pwd)"

step() { printf '\n==> %s\n' "$*"; }
problems=()
problem() {
  echo "release check: $*" >&2
  problems+=("$*")
}

export QUORVEL_SKIP_DEPS="${QUORVEL_SKIP_DEPS:-}"
if [ "$QUORVEL_SKIP_DEPS" != 1 ]; then
  bash scripts/install-deps.sh
  export QUORVEL_SKIP_DEPS=1
fi

work="$(mktemp -d /tmp/quorvel-release-check.XXXXXX)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

commit="$(git rev-parse HEAD)"
if [ -n "$(git status --porcelain)" ]; then
  GIT_INDEX_FILE="$work/index" git read-tree HEAD
  GIT_INDEX_FILE="$work/index" git add -A
  tree="$(GIT_INDEX_FILE="$work/index" git write-tree)"
  commit="$(GIT_AUTHOR_DATE="$(git log -1 --format=%aI)" GIT_COMMITTER_DATE="$(git log -1 --format=%cI)" \
    git commit-tree "$tree" -p HEAD -m "release check: the working tree")"
  echo "uncommitted changes: the second build is of a snapshot of the working tree, $commit"
fi

step "release build 1: this checkout"
bash scripts/release.sh

# A name in no ANSI code page: a space, Chinese (GBK has it, Western code pages do not), Korean
# (GBK lacks it) and an emoji (no ANSI code page has it); with an apostrophe and the characters
# shells, cmd.exe and CMake read (release.sh builds through a link where the tools cannot take
# one: scripts/checkout-path.sh). The released program is tested from a folder of that name; it
# does not end in a space, which Windows would drop.
odd_name="it's (R&D) \$HOME; !%^#~,=@+[x]{y} 新手 한 😀"

step "release build 2: a clone in another folder, under another time zone"
clone="$work/another folder/$odd_name"
git clone -q --no-checkout "$root" "$clone"
git -C "$clone" checkout -q --detach "$commit"
(cd "$clone" && TZ=Pacific/Auckland LC_ALL=C.UTF-8 bash scripts/release.sh >"$work/release-2.log" 2>&1) ||
  { tail -40 "$work/release-2.log"; problem "the second release build failed"; }

step "comparing the two builds byte for byte"
first="$(cd dist && ls)"
second="$(cd "$clone/dist" && ls)"
if [ "$first" != "$second" ]; then
  problem "the builds made different files: [$first] and [$second]"
fi
for file in $first; do
  if cmp -s "dist/$file" "$clone/dist/$file"; then
    echo "  same: $file"
  else
    problem "$file differs between the two builds"
    cmp -l "dist/$file" "$clone/dist/$file" | head -5 || true
  fi
done

version="$(cat build/release-linux/quorvel-version.txt)"
step "size of the released x86-64 quorvel.exe"
size="$(unzip -p "dist/quorvel-$version-win64.zip" quorvel.exe | wc -c)"
echo "  quorvel.exe (x86-64, stripped): $size bytes, $(((size + 1023) / 1024)) KiB"
[ "$size" -le $((128 * 1024)) ] || problem "quorvel.exe is $size bytes, more than 128 KiB"

step "the licence in each zip"
for arch in win64 win32; do
  zip_file="dist/quorvel-$version-$arch.zip"
  if ! unzip -Z1 "$zip_file" | grep -x LICENSE.txt >/dev/null; then
    problem "$zip_file carries no LICENSE.txt"
  elif ! cmp -s <(unzip -p "$zip_file" LICENSE.txt) <(sed 's/$/\r/' LICENSE); then
    problem "LICENSE.txt in $zip_file is not LICENSE with CRLF line ends"
  else
    echo "  $zip_file: LICENSE.txt"
  fi
done

step "the Debian package"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
deb="$(ls dist/quorvel-probe_"$version"_*.deb)"
if $SUDO dpkg -i "$deb"; then
  answer="$(quorvel-probe --version || true)"
  echo "  quorvel-probe --version: $answer"
  [ "$answer" = "quorvel-probe $version" ] || problem "quorvel-probe --version answered '$answer'"
  page="$(man -w quorvel-probe || true)"
  echo "  man -w quorvel-probe: $page"
  [ -n "$page" ] && [ -f "$page" ] || problem "man does not find the page of quorvel-probe"
  [ "$(command -v quorvel-probe)" = /usr/bin/quorvel-probe ] || problem "quorvel-probe is not /usr/bin/quorvel-probe"
  $SUDO dpkg -r quorvel-probe >/dev/null
else
  problem "dpkg -i $deb failed"
fi
lintian_log="$work/lintian.txt"
lintian --fail-on error "$deb" >"$lintian_log" 2>&1 || problem "lintian reports errors on $deb"
grep -v 'running with root privileges' "$lintian_log" || true

step "the tests that start quorvel.exe, against the released one"
own_wine=0
if [ -z "${QUORVEL_WINE_LOADER:-}" ]; then
  # shellcheck source=wine-env.sh
  source scripts/wine-env.sh
  wine_env_start "$root/build/wine-release"
  own_wine=1
fi
# The x86 zip's program too, where this machine runs 32-bit Windows programs and the x86 tests
# have been built (scripts/test.sh builds them).
arches=(win64)
if [ "${QUORVEL_WINE32:-0}" = 1 ] && [ -f build/win32/tests/e2e/e2e_tests.exe ]; then
  arches+=(win32)
fi
# scripts/wine-run asks the native quorvel-probe which programs are 64-bit, and builds it where
# it is missing: built here first, so that this does not happen within the tests' discovery, whose
# time limit it outlasted on a busy machine.
if [ -z "${QUORVEL_PROBE:-}" ] && [ ! -x build/native/cli/quorvel-probe ]; then
  cmake --preset native >build/configure-native.log 2>&1 || { cat build/configure-native.log; exit 1; }
  cmake --build --preset native --target quorvel-probe
fi
for arch in "${arches[@]}"; do
  unpacked="$root/build/release-check/$odd_name/$arch"
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  unzip -q "dist/quorvel-$version-$arch.zip" -d "$unpacked"
  if [ ! -f "build/$arch/CTestTestfile.cmake" ]; then
    cmake --preset "$arch" >"build/configure-$arch.log" 2>&1 || { cat "build/configure-$arch.log"; exit 1; }
  fi
  cmake --build --preset "$arch" --target app_tests e2e_tests
  echo "  against $unpacked/quorvel.exe"
  QUORVEL_TEST_EXE="$unpacked/quorvel.exe" ctest --preset "$arch" --no-tests=error \
    -R '(^|/)(Program|ProgramFile|ChoosingAFile|RunningTool|DraggingOntoTheTool)\.' ||
    problem "tests against the released $arch quorvel.exe failed"
done
[ "$own_wine" = 0 ] || wine_env_stop

echo
if [ "${#problems[@]}" -ne 0 ]; then
  printf 'release check failed:\n' >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "release check passed: two builds alike, package installed and clean, tests pass on the released program"
