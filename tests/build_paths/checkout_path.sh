#!/usr/bin/env bash
# scripts/checkout-path.sh: from a folder whose path holds a character CMake or Ninja cannot take,
# the scripts move into a link, in the temporary folder, that names the same folder and holds
# none of them but keeps every other character; from any other folder they stay where they are.
#   checkout_path.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
# shellcheck source=../../scripts/checkout-path.sh
source "$source_dir/scripts/checkout-path.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
fail=0
problem() {
  echo "$*"
  fail=1
}

# name in the folder, the link's name expected ("" for none)
cases=(
  "plain 新手 한 😀 \$HOME !%~,=@+(x){y}"  ""
  "it's (R&D) \$HOME; !%^#~,=@+[x]{y} 新手 한 😀 " "it_s (R_D) \$HOME_ !%__~,=@+_x_{y} 新手 한 😀_"
  "ends in two dots.."                         "ends in two dots__"
  "a\"b|c*d?e<f>g\`h"                          "a_b_c_d_e_f_g_h"
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  name="${cases[i]}"
  expected="${cases[i + 1]}"
  folder="$work/checkouts/$name"
  mkdir -p "$folder"
  said="$(cd "$folder" && checkout_path_enter && printf '\n%s' "$(pwd)")"
  where="${said##*$'\n'}"
  note="${said%$'\n'*}"
  if [ -z "$expected" ]; then
    [ "$where" = "$folder" ] || problem "[$name]: moved to [$where]"
    [ -z "$note" ] || problem "[$name]: said [$note]"
    continue
  fi
  [ "$(basename "$where")" = "$expected" ] || problem "[$name]: the link is [$where], not named [$expected]"
  case "$where" in "$TMPDIR"/*) ;; *) problem "[$name]: the link [$where] is not in the temporary folder" ;; esac
  [ -z "$(checkout_path_untakable "$where")" ] || problem "[$name]: the link [$where] holds [$(checkout_path_untakable "$where")]"
  [ "$(cd "$where" && pwd -P)" = "$(cd "$folder" && pwd -P)" ] || problem "[$name]: [$where] names another folder"
  [ -n "$note" ] || problem "[$name]: the move was not said"
  again="$(cd "$folder" && checkout_path_enter >/dev/null && pwd)"
  [ "$again" = "$where" ] || problem "[$name]: a second run went to [$again], the first to [$where]"
  # Nothing but the link is written outside the checkout.
  touch "$where/written"
  [ -f "$folder/written" ] || problem "[$name]: a file written through the link is not in the checkout"
done

# A backslash anywhere in the real path: CMake cannot find the presets there, through a link or
# not. Refused before anything is built, with the reason, and no link made.
for refused_name in 'back\slash' 'it'"'"'s \ 新手'; do
  refused="$work/checkouts/$refused_name"
  mkdir -p "$refused/inside"
  ln -sfn "$refused/inside" "$work/plain-link"
  for start in "$refused" "$work/plain-link"; do
    if said="$(cd "$start" && checkout_path_enter 2>&1)"; then
      problem "[$start]: taken, not refused"
    fi
    case "$said" in *backslash*) ;; *) problem "[$start]: refused without the reason: [$said]" ;; esac
  done
done
[ -z "$(find "$TMPDIR" -type l -lname '*\\*')" ] || problem "a link to a folder with a backslash was made"

# A link of another name to the same checkout (an older naming) goes; the checkout keeps one.
older="$(dirname "$where")/older name"
ln -s "$folder" "$older"
(cd "$folder" && checkout_path_enter >/dev/null)
[ ! -L "$older" ] || problem "a second link to the checkout is still there: $older"
[ -L "$where" ] || problem "the checkout's own link is gone: $where"

# The link of a checkout that is gone goes at the next run.
gone="$work/checkouts/gone;"
mkdir -p "$gone"
link="$(cd "$gone" && checkout_path_enter >/dev/null && pwd)"
rm -rf "$gone"
(cd "$folder" && checkout_path_enter >/dev/null)
[ ! -L "$link" ] || problem "the link of a removed checkout is still there: $link"
exit "$fail"
