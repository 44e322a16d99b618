#!/usr/bin/env bash
# Makes a release from this checkout, from scratch, into dist/:
#   quorvel-VERSION-win64.zip, quorvel-VERSION-win32.zip   quorvel.exe, quorvel-probe.exe, README.txt,
#                                                          LICENSE.txt
#   quorvel-VERSION-win64-debug.zip, ...-win32-debug.zip  their debug information, kept apart
#   quorvel-probe_VERSION_amd64.deb                        the command-line tool for Debian and Ubuntu
#   SHA256SUMS                                             the SHA-256 of each file above
# VERSION is the CMake project's version. Two runs over the same commit give the same bytes, in
# any folder and at any time: every time stamp is the last commit's time (SOURCE_DATE_EPOCH) and
# the build folders are mapped out of the binaries.
# Environment: SOURCE_DATE_EPOCH to use another time; QUORVEL_SKIP_DEPS=1 to skip the package check.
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

# Whatever the caller's settings, the same inputs to every tool. UTF-8, not plain C: under C,
# CPack's archive library cannot name a file whose folder has a name outside ASCII.
export LC_ALL=C.UTF-8 TZ=UTC
umask 022
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$root" status --porcelain 2>/dev/null)" ]; then
  echo "release: the checkout has changes that are not committed; the release is built from them"
fi

dist="$root/dist"
rm -rf "$dist" build/release-win64 build/release-win32 build/release-linux
mkdir -p "$dist" build

for preset in release-win64 release-win32 release-linux; do
  step "building: $preset"
  cmake --preset "$preset" >"build/configure-$preset.log" 2>&1 || { cat "build/configure-$preset.log"; exit 1; }
  cmake --build --preset "$preset"
done
version="$(cat build/release-linux/quorvel-version.txt)"

# Files in an archive get the release's time and plain permissions; the archive lists them in the
# order given. zip -X leaves out the owner and the extra time fields.
pin() {
  chmod "$1" "${@:2}"
  touch -h -d "@$SOURCE_DATE_EPOCH" "${@:2}"
}
pack() {
  local zip_file="$1"
  shift
  rm -f "$zip_file"
  zip -X -D -9 -q "$zip_file" "$@"
  touch -d "@$SOURCE_DATE_EPOCH" "$zip_file"
}

for arch in win64 win32; do
  step "packing quorvel-$version-$arch.zip"
  build="build/release-$arch"
  case "$arch" in
    win64) triple=x86_64-w64-mingw32 ;;
    win32) triple=i686-w64-mingw32 ;;
  esac
  stage="$build/stage"
  rm -rf "$stage"
  mkdir -p "$stage/debug"
  for exe in app/quorvel.exe cli/quorvel-probe.exe; do
    name="$(basename "$exe")"
    # The debug information goes to a file of its own; the executable keeps only its name and
    # checksum (.gnu_debuglink), so that a debugger given both finds it.
    "$triple-objcopy" --only-keep-debug "$build/$exe" "$stage/debug/$name.debug"
    (cd "$stage/debug" && "$triple-objcopy" --strip-all --add-gnu-debuglink="$name.debug" \
      "$root/$build/$exe" "../$name")
  done
  cp "$build/README.txt" "$stage/README.txt"
  cp "$build/LICENSE.txt" "$stage/LICENSE.txt"
  pin 0755 "$stage/quorvel.exe" "$stage/quorvel-probe.exe"
  pin 0644 "$stage/README.txt" "$stage/LICENSE.txt" "$stage/debug/quorvel.exe.debug" "$stage/debug/quorvel-probe.exe.debug"
  (cd "$stage" && pack "$dist/quorvel-$version-$arch.zip" quorvel.exe quorvel-probe.exe README.txt LICENSE.txt)
  (cd "$stage/debug" && pack "$dist/quorvel-$version-$arch-debug.zip" quorvel.exe.debug quorvel-probe.exe.debug)
done

step "packing the Debian package"
(cd build/release-linux && cpack -G DEB >cpack.log 2>&1) || { cat build/release-linux/cpack.log; exit 1; }
cp build/release-linux/package/quorvel-probe_"$version"_*.deb "$dist/"
touch -d "@$SOURCE_DATE_EPOCH" "$dist"/*.deb

step "SHA256SUMS"
(cd "$dist" && sha256sum -- *.zip *.deb >SHA256SUMS && touch -d "@$SOURCE_DATE_EPOCH" SHA256SUMS && cat SHA256SUMS)

step "sizes"
for arch in win64 win32; do
  unzip -Z -l "$dist/quorvel-$version-$arch.zip" | sed -n 's/^-[^ ]* *[^ ]* *[^ ]* *\([0-9]*\) .* \([^ ]*\)$/  '"$arch"' \2: \1 bytes/p'
done
ls -l "$dist"
