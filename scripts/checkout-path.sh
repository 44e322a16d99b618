# Sourced, not run, by the scripts that run CMake, from the checkout's top folder:
#   checkout_path_enter   moves into a path the build tools can take that names this same folder
#
# Two of the build's tools cannot take every character in the checkout's path:
#   - CMake reads ';' as the separator of its lists: its own modules split such a path in two, and
#     configuring failed after writing into a new folder beside the checkout, named by the part
#     before the ';'. It refuses a '#' in the file a custom command makes (the Debian package's
#     manual page), and drops a -D definition that holds one. CPack finds the files of the
#     Debian package with a pattern made of the build folder's path, where '[' and ']' are
#     pattern characters: the package came out empty;
#   - Ninja reads the dependency files the compilers write, where it ends a file name at ' & ^ `
#     " | < > * ? and at ASCII control characters: every object then depends on files that do
#     not exist, and each build compiles everything again.
# And Windows, Wine's too, drops the spaces and dots at the end of a name in a path: the tests'
# programs under Wine could not start in, or choose a file from, a folder whose name ends so.
# From a folder whose path holds one of these, the scripts work through a link of their own, made
# in the system's temporary folder:
#   ${TMPDIR:-/tmp}/quorvel-UID/HASH/NAME -> the checkout
# HASH is taken from the checkout's path, so each checkout has its link, the same on every run;
# NAME is the checkout folder's own name with each of those characters, and each space or dot at
# its end, made '_', so that every
# other character of it (spaces, $ ! % and the rest, CJK, emoji) still reaches the tools and
# the tests. Everything is written in the checkout, through the link; in the temporary folder
# there is only the link, and the links of checkouts that no longer exist are removed there. Any
# other name works as it is (docs/building.md).

# The characters of PATH that the tools cannot take, each once; empty when there are none. Bytes
# from 0x80 up are the characters outside ASCII, which every tool takes.
checkout_path_untakable() {
  printf '%s' "$1" | LC_ALL=C tr -d 'A-Za-z0-9 +,/_:.~(){}%=@!$\200-\377-' | LC_ALL=C fold -w1 | sort -u | tr -d '\n'
}

checkout_path_enter() {
  local here bad
  here="$(pwd)"
  # CMake takes its working folder from the system, whose answer is the real path, links resolved,
  # and reads each '\' in it as a folder separator: every `cmake --preset`, `cmake --build
  # --preset` and `ctest --preset` then looks for the presets in a folder that does not exist,
  # through a link or not. Said here, before anything is built.
  case "$(pwd -P)" in
    *\\*)
      echo "checkout-path: CMake cannot work in a folder whose path holds a backslash" \
        "($(pwd -P)): it reads it as a folder separator. Rename that folder or move the checkout." >&2
      return 1
      ;;
  esac
  bad="$(checkout_path_untakable "$here")"
  local ends=""
  case "$here/" in
    *' /'* | *'./'*) ends=1 ;;
  esac
  [ -n "$bad$ends" ] || return 0
  local tmp="${TMPDIR:-/tmp}"
  case "$tmp" in
    /*) ;;
    *) tmp=/tmp ;;
  esac
  [ -z "$(checkout_path_untakable "$tmp")" ] || tmp=/tmp
  local key name dir link i other
  key="$(printf '%s' "$here" | sha256sum | cut -c1-16)"
  name="$(basename "$here")"
  for ((i = 0; i < ${#bad}; i++)); do
    name="${name//"${bad:i:1}"/_}"
  done
  local tail=""
  while [ -n "$name" ] && [[ "$name" == *[' '.] ]]; do
    name="${name%?}"
    tail+=_
  done
  name="$name$tail"
  dir="$tmp/quorvel-$(id -u)"
  # A folder of this user's only: another user's link there must never take the build elsewhere.
  mkdir -p -m 700 "$dir"
  if [ -L "$dir" ] || [ ! -O "$dir" ]; then
    echo "checkout-path: $dir is not a folder of this user's own; cannot build from $here" >&2
    return 1
  fi
  # The links of checkouts that are gone (the release check's clones) go.
  find "$dir" -mindepth 2 -maxdepth 2 -type l ! -exec test -e {} \; -delete 2>/dev/null || true
  mkdir -p "$dir/$key"
  link="$dir/$key/$name"
  # One link per checkout: one of another name (made by an older version of this script) goes.
  for other in "$dir/$key"/*; do
    if [ -L "$other" ] && [ "$other" != "$link" ]; then rm -f "$other"; fi
  done
  if [ "$(readlink "$link" 2>/dev/null)" != "$here" ]; then
    rm -f "$link"
    ln -s "$here" "$link"
  fi
  cd "$link"
  # Said once: the scripts this one starts are already in a path the tools take.
  echo "note: the build tools cannot take ${bad:-a space or dot at the end of a name} in a folder's path" \
    "(CMake and CPack: ; # [ ], Ninja's dependency files: ' & ^ and more, Windows: a name's end);" \
    "this run builds through $link, a link to $here"
}
