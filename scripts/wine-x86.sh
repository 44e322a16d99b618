# Sourced, not run: how the x86 (32-bit) Windows build's tests run on this machine.
#   x86_mode_choose        sets QUORVEL_X86_MODE to native, emulate or skip and QUORVEL_X86_WHY to
#                          the reason; QUORVEL_X86=native|emulate|skip forces a mode, otherwise the
#                          first that works is taken. Returns 1 when a forced mode cannot work.
#   x86_emulation_start    makes the kernel run i386 programs through qemu-i386-static
#                          (binfmt_misc mounted if needed, one entry registered)
#   x86_emulation_stop     takes back exactly what x86_emulation_start added; safe to repeat
#   x86_run_whole DIR LEDGER
#                          runs each x86 test executable listed by the build in DIR once, with
#                          all the cases it lets run under emulation, under a time limit, and
#                          records its GoogleTest report in LEDGER (scripts/results.py); the
#                          cases an executable keeps apart run once more, in a process of their own
#
# Wine runs a 32-bit Windows program with its 32-bit loader, a 32-bit Linux program: some
# kernels run those, others were built without that. binfmt_misc hands such programs to the user-mode
# emulator instead. Its entries are machine-wide and take precedence over the kernel's own loader,
# which is why the emulated path can be tried anywhere and why an entry made here must go again.

X86_BINFMT=/proc/sys/fs/binfmt_misc
X86_QEMU=/usr/bin/qemu-i386-static
# An i386 ELF executable: class 32-bit, little-endian, version 1, type EXEC, machine 3. The mask
# lets any OS/ABI byte through and takes shared-object type too (ET_DYN, position-independent).
X86_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
X86_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

X86_MOUNTED=0
X86_ENTRY=""
X86_CHILD=""
X86_WATCH=""
X86_SILENCE=600

x86_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}

x86_registered_elsewhere() {
  # An enabled entry of someone else's for i386 ELF programs: those already run emulated.
  # With "lasting": only one that no run of these scripts made; such an entry goes again when
  # its run ends, so a run never relies on another's.
  local entry
  for entry in "$X86_BINFMT"/*; do
    [ -f "$entry" ] || continue
    case "${entry##*/}" in register | status | "$X86_ENTRY") continue ;; esac
    if [ "${1:-}" = lasting ]; then case "${entry##*/}" in quorvel-i386-*) continue ;; esac; fi
    grep -qx enabled "$entry" 2>/dev/null || continue
    grep -q '^magic 7f454c4601.*0300$' "$entry" 2>/dev/null && { echo "${entry##*/}"; return 0; }
  done
  return 1
}

x86_native_works() {
  [ -z "$(x86_registered_elsewhere)" ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

# Empty when emulation can be set up here; otherwise why not.
x86_why_no_emulation() {
  if [ ! -x "$X86_QEMU" ]; then echo "$X86_QEMU is missing (package qemu-user-static)"; return; fi
  if [ ! -d "$X86_BINFMT" ]; then echo "this kernel has no binfmt_misc"; return; fi
  if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then echo "registering an emulator needs root"; return; fi
}

x86_mode_choose() {
  local why
  case "${QUORVEL_X86:-}" in
    native)
      QUORVEL_X86_MODE=native
      if x86_native_works; then
        QUORVEL_X86_WHY="native, as QUORVEL_X86 asks"
      else
        QUORVEL_X86_WHY="QUORVEL_X86=native, but this machine cannot run Wine's 32-bit loader natively"
        return 1
      fi ;;
    emulate)
      QUORVEL_X86_MODE=emulate
      why="$(x86_why_no_emulation)"
      if [ -n "$why" ]; then
        QUORVEL_X86_WHY="QUORVEL_X86=emulate, but $why"
        return 1
      fi
      QUORVEL_X86_WHY="emulated with qemu-i386-static, as QUORVEL_X86 asks" ;;
    skip)
      QUORVEL_X86_MODE=skip
      QUORVEL_X86_WHY="skipped, as QUORVEL_X86 asks" ;;
    "")
      why="$(x86_why_no_emulation)"
      if x86_native_works; then
        QUORVEL_X86_MODE=native
        QUORVEL_X86_WHY="native: the kernel runs 32-bit programs"
      elif [ -z "$why" ]; then
        QUORVEL_X86_MODE=emulate
        QUORVEL_X86_WHY="emulated with qemu-i386-static: the kernel runs no 32-bit programs itself"
      else
        QUORVEL_X86_MODE=skip
        QUORVEL_X86_WHY="skipped: the kernel runs no 32-bit programs, and $why"
      fi ;;
    *)
      QUORVEL_X86_MODE=skip
      QUORVEL_X86_WHY="QUORVEL_X86=$QUORVEL_X86 is none of native, emulate, skip"
      return 1 ;;
  esac
  export QUORVEL_X86_MODE
}

x86_emulation_start() {
  if [ ! -e "$X86_BINFMT/register" ]; then
    x86_as_root mount -t binfmt_misc binfmt_misc "$X86_BINFMT" || return 1
    X86_MOUNTED=1
  fi
  local other
  other="$(x86_registered_elsewhere lasting)" || true
  if [ -n "$other" ]; then
    echo "x86: the binfmt_misc entry $other already runs i386 programs; it is used as it is"
  else
    # The process id keeps two runs, or two lanes of one run, from taking each other's entry away.
    X86_ENTRY="quorvel-i386-$BASHPID"
    # Written as text: the kernel decodes the \x escapes itself.
    printf ':%s:M::%s:%s:%s:POCF\n' "$X86_ENTRY" "$X86_MAGIC" "$X86_MASK" "$X86_QEMU" |
      x86_as_root tee "$X86_BINFMT/register" >/dev/null || { X86_ENTRY=""; return 1; }
  fi
  /usr/lib/wine/wine --version >/dev/null 2>&1
}

x86_emulation_stop() {
  if [ -n "$X86_WATCH" ]; then
    kill "$X86_WATCH" 2>/dev/null || true
    X86_WATCH=""
  fi
  if [ -n "$X86_CHILD" ]; then
    kill "$X86_CHILD" 2>/dev/null || true
    wait "$X86_CHILD" 2>/dev/null || true
    X86_CHILD=""
  fi
  if [ -n "$X86_ENTRY" ]; then
    # Someone may have unmounted the file system meanwhile; the entry outlives the mount.
    if [ ! -e "$X86_BINFMT/register" ]; then
      x86_as_root mount -t binfmt_misc binfmt_misc "$X86_BINFMT" && X86_MOUNTED=1
    fi
    [ ! -e "$X86_BINFMT/$X86_ENTRY" ] || echo -1 | x86_as_root tee "$X86_BINFMT/$X86_ENTRY" >/dev/null || true
    X86_ENTRY=""
  fi
  if [ "$X86_MOUNTED" = 1 ]; then
    x86_as_root umount "$X86_BINFMT" || true
    X86_MOUNTED=0
  fi
}

# x86_watch_silence PID LOG NAME SECONDS: ends the program PID runs once LOG has not grown for
# SECONDS, and says in LOG which case it was in (GoogleTest's last "[ RUN ]" line).
x86_watch_silence() {
  local child="$1" log="$2" name="$3" silence="$4" stuck
  while sleep 5; do
    [ -f "$log" ] && [ $(($(date +%s) - $(stat -c %Y "$log"))) -ge "$silence" ] || continue
    stuck="$(grep -a '^\[ RUN      \]' "$log" | tail -1 | sed 's/^\[ RUN      \] //')"
    echo "x86: $name wrote nothing for $silence s, in ${stuck:-no case}: ended" >>"$log"
    # timeout (PID) passes the signal on to the whole program.
    kill -TERM "$child" 2>/dev/null || true
    return
  done
}

# x86_run_part NAME EXE DIR LIMIT FILTER LEDGER RESULTS: one process of the executable EXE with the
# cases FILTER lets through, under LIMIT seconds; its report and log are RESULTS/NAME.xml and .log.
x86_run_part() {
  local name="$1" exe="$2" dir="$3" limit="$4" filter="$5" ledger="$6" results="$7"
  local report="$results/$name.xml" log="$results/$name.log" started=$SECONDS
  # GoogleTest opens its report through the ANSI calls (a relative name with the current folder's
  # path put in front), and a program without the UTF-8 manifest runs in the system's code page,
  # which may lack characters of the checkout's folder. So the report is written on the prefix's
  # drive C:, whose path is ASCII whatever the folders above the prefix are named, and moved
  # beside the others afterwards.
  local drive_report="$WINEPREFIX/drive_c/quorvel-reports/$name.xml"
  mkdir -p "${drive_report%/*}"
  rm -f "$drive_report"
  # In the background, so that an interruption reaches the trap at once and not after the run.
  # The emulator keeps one table of segment descriptors for all the threads of a process, and a
  # 32-bit Wine process whose threads call into Wine dies of it: QUORVEL_TEST_EMULATED has the
  # tests run the command-line tool on its own thread (tests/support/emulation.h); its threads
  # are tested natively.
  (cd "$dir" && export QUORVEL_TEST_EMULATED=1 && exec timeout --kill-after=20 "$limit" "$WINE_ENV_SCRIPTS/wine-run" --again-if-unstarted "$exe" \
    "--gtest_output=xml:C:\\quorvel-reports\\$name.xml" "--gtest_filter=$filter" </dev/null >"$log" 2>&1) &
  X86_CHILD=$!
  x86_watch_silence "$X86_CHILD" "$log" "$name" "$X86_SILENCE" &
  X86_WATCH=$!
  local code=0
  wait "$X86_CHILD" || code=$?
  X86_CHILD=""
  kill "$X86_WATCH" 2>/dev/null || true
  wait "$X86_WATCH" 2>/dev/null || true
  X86_WATCH=""
  [ ! -f "$drive_report" ] || mv "$drive_report" "$report"
  # The report says what ran; a run cut short or ended by a crash leaves none, and counts as a
  # failed case. A process the emulator ended with a signal fails the suite too, whatever exit
  # code Wine made up for it: results.py reads the emulator's word on it in the log, and says
  # how the run ended in place of that code.
  local verdict verdict_code=0 ended
  verdict="$(python3 "$WINE_ENV_SCRIPTS/results.py" record "$ledger" "win32 $name" "$code" "$report" "$log")" || verdict_code=$?
  ended="$(python3 "$WINE_ENV_SCRIPTS/results.py" ending "$code" "$log")" || ended="exit $code"
  printf 'x86: %s; %d s, %s\n' "$verdict" $((SECONDS - started)) "$ended"
  if [ "$verdict_code" -ne 0 ]; then
    grep -E '^\[  FAILED  \]|Failure$|^.*\.cpp:[0-9]+: |^qemu: ' "$log" | head -40 || true
    if grep -q "^x86: $name wrote nothing" "$log"; then
      grep "^x86: $name wrote nothing" "$log"
    elif [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
      echo "x86: $name did not finish within $limit s"
    fi
    [ -f "$report" ] || tail -20 "$log" || true
    # A program that a crashed test started may still run, with its windows on the desktop,
    # and would fail the next executable's cases: the prefix starts afresh.
    if declare -F wine_env_restart >/dev/null; then
      echo "x86: ending every process of the prefix after $name"
      wine_env_restart >/dev/null 2>&1 || echo "x86: the prefix could not be restarted"
    fi
  fi
}

x86_run_whole() {
  local build ledger="$2"
  build="$(cd "$1" && pwd)"
  local list="$build/test-executables.tsv" results="$build/whole"
  rm -rf "$results"
  mkdir -p "$results"
  # The tests' own waits for windows, processes and dialogs stretch by this factor.
  export QUORVEL_TEST_PATIENCE="${QUORVEL_TEST_PATIENCE:-20}"
  # One run holds every case under one limit. GoogleTest writes a line as each case starts and
  # ends, so a program silent for longer than any case takes (the slowest take about two minutes
  # here) is stuck in its last case: it is named and ended at once instead of using up the whole
  # limit. The watch stays outside the program: a watching thread of its own, tried first, hung
  # with it under the emulator and made a case hang that passes without it.
  X86_SILENCE="${QUORVEL_CASE_SECONDS:-600}"
  if [ ! -f "$list" ]; then
    echo "x86: $list is missing"
    python3 "$WINE_ENV_SCRIPTS/results.py" record "$ledger" "win32: no list of test executables" 1 || true
    return
  fi
  local line name exe dir limit emulated native_only apart
  while IFS= read -r line; do
    # A tab is white space to read, and runs of it would be one separator: an empty column would
    # shift the next ones into its place. The unit separator is not.
    IFS=$'\x1f' read -r name exe dir limit emulated native_only apart <<<"${line//$'\t'/$'\x1f'}"
    [ -n "$name" ] || continue
    if [ "$native_only" = "*" ]; then
      echo "x86: $name runs natively only"
      continue
    fi
    [ "$emulated" = "*" ] || echo "x86: $name, the only cases run under emulation: $emulated"
    [ -z "$native_only" ] || echo "x86: $name, cases run natively only: $native_only"
    # Cases kept apart run first, in a process of their own; the rest leave them out.
    if [ -n "$apart" ]; then
      echo "x86: $name, cases run in a process of their own: $apart"
      x86_run_part "$name-apart" "$exe" "$dir" "$limit" "$apart${native_only:+-$native_only}" "$ledger" "$results"
    fi
    local left_out="$native_only${apart:+${native_only:+:}$apart}"
    x86_run_part "$name" "$exe" "$dir" "$limit" "$emulated${left_out:+-$left_out}" "$ledger" "$results"
  done <"$list"
}
