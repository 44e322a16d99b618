#!/usr/bin/env bash
# The resource compiler from a folder whose name holds what shells read: an apostrophe, $, &, ;,
# quotes, a backtick, parentheses, brackets, spaces, CJK and an emoji. cmake/windres.sh must
# compile the program's resource script there (its include folders and icon, manifest and version
# header there too) to the very bytes it compiles in a plain folder.
#   windres_any_folder.sh WINDRES_SH WINDRES SOURCE_DIR VERSION_HEADER
set -euo pipefail
windres_sh="$1"
windres="$2"
source_dir="$3"
version_header="$4"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
odd_name="it's (R&D) \$HOME; !%^#~,=@+[x]{y} \"q\" \`id\` 新手 한 😀 "

compile() {
  local top="$1"
  mkdir -p "$top/res" "$top/generated" "$top/build"
  cp "$source_dir/res/quorvel.rc" "$source_dir/res/quorvel.ico" "$source_dir/res/quorvel.manifest" "$top/res/"
  cp "$version_header" "$top/generated/quorvel_version.h"
  # As the build runs it: from the build folder, the script's path whole, the object's relative.
  (cd "$top/build" && "$windres_sh" "$windres" -O coff -I "$top/res" -I"$top/generated" \
    "$top/res/quorvel.rc" quorvel.rc.obj)
}

compile "$work/plain"
compile "$work/$odd_name"
fail=0
if ! cmp "$work/plain/build/quorvel.rc.obj" "$work/$odd_name/build/quorvel.rc.obj"; then
  echo "the resources compiled in [$odd_name] differ from those compiled in a plain folder"
  fail=1
fi
if [ "$(stat -c %s "$work/plain/build/quorvel.rc.obj")" -lt 1000 ]; then
  echo "the compiled resources are too small to hold the icon, the manifest and the version"
  fail=1
fi
leftover="$(find "$work" -name '*.windres')"
if [ -n "$leftover" ]; then
  echo "windres.sh left its folder of links: $leftover"
  fail=1
fi
exit "$fail"
