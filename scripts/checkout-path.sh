# Sourced, not run, by the scripts that run CMake, from the checkout's top folder:
#   checkout_path_enter   moves into a path CMake can build in that names this same folder
#
# CMake cannot take a folder whose path holds a ';': its lists are strings separated by ';', and
# its own modules split such a path in two (configuring then fails, after writing into a new
# folder beside the checkout named by the part before the ';'). From such a folder the scripts
# work through a link of their own, made in the system's temporary folder:
#   ${TMPDIR:-/tmp}/quorvel-UID/HASH/NAME -> the checkout
# HASH is taken from the checkout's path, so each checkout has its link, the same on every run;
# NAME is the checkout folder's own name with each ';' made '_', so that every other character
# of it (spaces, quotes, shell characters, CJK, emoji) still reaches the tools and the tests.
# Everything is written in the checkout, through the link; in the temporary folder there is only
# the link. Any other name works as it is (docs/building.md).

checkout_path_enter() {
  local here
  here="$(pwd)"
  case "$here" in
    *';'*) ;;
    *) return 0 ;;
  esac
  local tmp="${TMPDIR:-/tmp}"
  case "$tmp" in
    /*) ;;
    *) tmp=/tmp ;;
  esac
  case "$tmp" in *';'*) tmp=/tmp ;; esac
  local key name dir link
  key="$(printf '%s' "$here" | sha256sum | cut -c1-16)"
  name="$(basename "$here")"
  name="${name//;/_}"
  dir="$tmp/quorvel-$(id -u)"
  # A folder of this user's only: another user's link there must never take the build elsewhere.
  mkdir -p -m 700 "$dir"
  if [ -L "$dir" ] || [ ! -O "$dir" ]; then
    echo "checkout-path: $dir is not a folder of this user's own; cannot build from $here" >&2
    return 1
  fi
  mkdir -p "$dir/$key"
  link="$dir/$key/$name"
  if [ "$(readlink "$link" 2>/dev/null)" != "$here" ]; then
    rm -f "$link"
    ln -s "$here" "$link"
  fi
  cd "$link"
  # Said once: the scripts this one starts are already in a path without ';'.
  echo "note: CMake cannot build in a folder whose path holds ';'; this run builds through $link, a link to $here"
}
