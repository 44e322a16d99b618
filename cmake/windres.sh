#!/usr/bin/env bash
# Compiles one resource script: windres.sh WINDRES ARGUMENTS... SOURCE OBJECT, as the build's rule
# for resource scripts gives them (the top CMakeLists.txt).
#
# GNU windres runs the C preprocessor through sh, with the script's path and the include folders
# written into one command line and quoted only in part: a folder whose name holds an apostrophe,
# &, $, ; or " breaks the build there, or has the shell read part of the name as a command.
# So windres is never given such a name. It runs in a folder of its own beside the object, where
# a short link names the script's folder and one each of the include folders, and every path it
# is given is one of those links. It reads the same files through other names: the compiled
# resources are the same bytes, and their file names are nowhere in them.
set -euo pipefail

windres="$1"
shift
[ "$#" -ge 2 ] || { echo "windres.sh: no resource script and object given" >&2; exit 2; }
source="${@: -2:1}"
object="${@: -1}"
set -- "${@:1:$#-2}"

absolute() {
  case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}

work="$object.windres"
rm -rf "$work"
mkdir -p "$work"
ln -s "$(absolute "$(dirname "$source")")" "$work/source"

# Each include folder becomes the link include-N; every other argument goes to windres as given.
args=()
includes=0
include() {
  ln -s "$(absolute "$1")" "$work/include-$includes"
  args+=(-I "include-$includes")
  includes=$((includes + 1))
}
while [ "$#" -gt 0 ]; do
  case "$1" in
    -I | --include-dir)
      [ "$#" -ge 2 ] || { echo "windres.sh: $1 without a folder" >&2; exit 2; }
      include "$2"
      shift 2
      ;;
    --include-dir=*) include "${1#--include-dir=}"; shift ;;
    -I?*) include "${1#-I}"; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

(cd "$work" && "$windres" "${args[@]}" "source/$(basename "$source")" resources.obj)
mv -f "$work/resources.obj" "$object"
# The links only, never what they name.
rm -rf "$work"
