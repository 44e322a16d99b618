# Sourced, not run: prepares a private Wine world for the Windows executables.
#   wine_env_start DIR [LOCALE]
#                        fresh prefix in DIR/wineprefix, a virtual X display, a Wine desktop;
#                        the system locale is LOCALE, zh_CN.UTF-8 (code page 936) unless given,
#                        en_US.UTF-8 for a Western system (code page 1252); QUORVEL_WINE_DPI
#                        (default 96) is the prefix's display scale
#   wine_env_restart     ends every process of the prefix, starts its server and desktop again
#   wine_env_stop        ends the wineserver, the desktop and the display started here
# Everything long-lived is started here, detached, so that CTest's output pipes are never
# inherited by Wine's services (CTest would otherwise wait for them forever).

wine_env_log() { echo "wine-env: $*"; }

wine_env_start() {
  local dir="$1"
  local locale="${2:-zh_CN.UTF-8}"
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"

  export WINEPREFIX="$dir/wineprefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # The system's ANSI code page follows the locale: 936 (GBK) under zh_CN, 1252 under en_US.
  # Programs with the UTF-8 request in their manifest run in 65001 under either.
  export LC_ALL="$locale"
  unset WINESERVER WINELOADER

  WINE_ENV_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  # 32-bit Windows programs need Wine's 32-bit loader, which needs a kernel that runs 32-bit
  # Linux programs. Some kernels are built without that; the 64-bit half works regardless.
  # Where the 32-bit loader runs emulated (QUORVEL_X86_MODE=emulate, see wine-x86.sh), or is not
  # to be used, the prefix, its tools and every 64-bit program go through the 64-bit loader; it
  # hands a 32-bit program on to the 32-bit loader by itself.
  if [ "${QUORVEL_X86_MODE:-}" = emulate ]; then
    export QUORVEL_WINE_LOADER=/usr/lib/wine/wine64
    export QUORVEL_WINE32=1
  elif [ "${QUORVEL_X86_MODE:-}" = skip ]; then
    export QUORVEL_WINE_LOADER=/usr/lib/wine/wine64
    export QUORVEL_WINE32=0
  elif /usr/lib/wine/wine --version >/dev/null 2>&1; then
    export QUORVEL_WINE_LOADER=/usr/lib/wine/wine
    export QUORVEL_WINE32=1
  else
    export QUORVEL_WINE_LOADER=/usr/lib/wine/wine64
    export QUORVEL_WINE32=0
    wine_env_log "this kernel cannot run 32-bit programs: Wine runs 64-bit Windows programs only"
  fi
  wine() { "$WINE_ENV_SCRIPTS/wine-run" "$@"; }

  if [ -z "${QUORVEL_USE_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display number itself and writes it once it takes connections: runs
    # side by side (scripts/test.sh's lanes, other checkouts) never race for one number.
    local display_file="$dir/xvfb.display" n="" i
    rm -f "$display_file"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" </dev/null >"$dir/xvfb.log" 2>&1 &
    WINE_ENV_XVFB_PID=$!
    for i in $(seq 1 100); do
      n="$(tr -dc 0-9 <"$display_file" 2>/dev/null || true)"
      [ -z "$n" ] || break
      sleep 0.1
    done
    if [ -z "$n" ]; then
      wine_env_log "Xvfb did not start within 10 s: $(tail -3 "$dir/xvfb.log" 2>/dev/null)"
      return 1
    fi
    export DISPLAY=":$n"
    wine_env_log "Xvfb on :$n"
  fi

  wine_env_log "fresh prefix $WINEPREFIX, locale $LC_ALL"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot -i </dev/null >"$dir/wineboot.log" 2>&1
  wine_env_wait_for_wow64_install

  # Wine 8 from Debian does not look in /usr/share/wine/fonts: without these the caption
  # buttons draw as letters. The CJK font renders the Chinese texts.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp -n /usr/share/wine/fonts/*.ttf "$fonts/" 2>/dev/null || true
  wine_env_add_cjk_font "$fonts"

  # One shared virtual desktop: every Wine process of the run (the program, the test driver)
  # lives on it, and Wine draws frames and captions without a window manager.
  wine_env_reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
  wine_env_reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1080 /f
  # The display scale every program of the prefix gets; Wine reads it when a process starts.
  export QUORVEL_EXPECT_DPI="${QUORVEL_WINE_DPI:-96}"
  wine_env_reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$QUORVEL_EXPECT_DPI" /f
  # wineboot has already made the default desktop, before these keys existed, as the plain root
  # window (no frames, no captions): restart the server so that explorer makes the virtual one.
  wine_env_restart
  wine_env_log "ready on DISPLAY=$DISPLAY"
}

# wine_env_reg KEY ARGS...: one value written with Wine's reg, in up to three tries; reg's output
# goes to reg.log beside the prefix. On a fresh machine, with the first suites loading both cores,
# one such write failed right after the prefix was made and ended the whole run, with nothing
# saying which step or why. A write that keeps failing now names itself and shows reg's output.
wine_env_reg() {
  local log
  log="$(dirname "$WINEPREFIX")/reg.log"
  local try code
  for try in 1 2 3; do
    code=0
    echo "reg add $* (try $try)" >>"$log"
    wine reg add "$@" </dev/null >>"$log" 2>&1 || code=$?
    [ "$code" -ne 0 ] || return 0
    echo "exit code $code" >>"$log"
    sleep 2
  done
  wine_env_log "could not write the registry value: reg add $* (exit code $code); $log:"
  tail -20 "$log"
  return 1
}

# Ends every process of the prefix and starts its server and virtual desktop again: what a
# crashed test left running (a program holding its files open, say) goes with it.
wine_env_restart() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ -n "${WINE_ENV_EXPLORER_PID:-}" ]; then wait "$WINE_ENV_EXPLORER_PID" 2>/dev/null || true; fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine explorer /desktop=Default,1920x1080 </dev/null >/dev/null 2>&1 &
  WINE_ENV_EXPLORER_PID=$!
  sleep 1
}

# The CJK font for the program's Chinese texts. Windows links its UI faces (Tahoma, the buttons'
# and the caption's) to its CJK faces for the glyphs they lack; Wine rewrites those links for the
# program's code page at every start, naming the Windows files, SIMSUN.TTC "SimSun" among them.
# So the CJK font goes in as that file and is named SimSun too. Under a Western locale the font
# mapper picks Western faces for the rest, which get links of their own. The caption's bold face
# takes no linked glyphs in Wine 8: the caption is set in SimSun.
#
# Small Chinese text needs more. The button's font is the system's GUI font, Tahoma at 11 pixels
# at 100 %. Tahoma's gasp table asks for black-and-white glyphs up to 16 pixels, and Zen Hei
# has no hinting programs, so nothing keeps its strokes thinner than a pixel from dropping out
# at 11 pixels (the button's 选择文件 lost strokes). Windows' CJK faces carry bitmaps for
# those sizes. Among the links Wine writes for Tahoma (as Windows does: MS UI Gothic, PMingLiU,
# SimSun, ...), PMingLiU comes before SimSun; AR PL UMing, a Ming face with bitmaps from 11 to
# 16 pixels, goes in as its file, so Tahoma's Chinese is drawn from those bitmaps, whole. The
# texts in other faces (the labels, the text box, the caption) keep Zen Hei. Under a Chinese
# locale Wine does not take the button's Chinese from the Ming face, and it still loses strokes
# at 100 %; making the Ming face SimSun would change every Chinese text of the window.
wine_env_add_cjk_font() {
  local fonts="$1"
  cp -n /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc "$fonts/simsun.ttc" 2>/dev/null || true
  wine_env_reg 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /d 'WenQuanYi Zen Hei' /f
  cp -n /usr/share/fonts/truetype/arphic/uming.ttc "$fonts/mingliu.ttc" 2>/dev/null || true
  wine_env_reg 'HKCU\Software\Wine\Fonts\Replacements' /v PMingLiU /d 'AR PL UMing CN' /f
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  local face
  for face in "Liberation Sans" Arial "DejaVu Sans"; do
    wine_env_reg "$key" /v "$face" /t REG_MULTI_SZ /d 'simsun.ttc,WenQuanYi Zen Hei' /f
  done
  # A LOGFONTW: height -11, weight 700, DEFAULT_CHARSET, face "SimSun".
  local caption=F5FFFFFF000000000000000000000000BC0200000000000100000022
  caption+=530069006D00530075006E00
  caption+=$(printf '0%.0s' $(seq 1 104))
  wine_env_reg 'HKCU\Control Panel\Desktop\WindowMetrics' /v CaptionFont /t REG_BINARY /d "$caption" /f
}

# The prefix's 32-bit half is made by a 32-bit rundll32 that wineboot starts. Under emulation that
# takes minutes, wineboot stops waiting for it after about five, and the server restart below would
# end it half done: the 32-bit programs then find no kernel32.dll. Wait for it to finish.
wine_env_wait_for_wow64_install() {
  [ "${QUORVEL_X86_MODE:-}" = emulate ] || return 0
  local i pid busy
  for i in $(seq 1 1800); do
    busy=0
    for pid in $(pgrep -f 'InstallHinfSection Wow64Install' || true); do
      if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then busy=1; fi
    done
    [ "$busy" = 1 ] || return 0
    [ $((i % 60)) -ne 0 ] || wine_env_log "the prefix's 32-bit half is still being made ($i s)"
    sleep 1
  done
  wine_env_log "the prefix's 32-bit half was not made within 30 minutes"
}

wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${WINE_ENV_EXPLORER_PID:-}" ]; then
    wait "$WINE_ENV_EXPLORER_PID" 2>/dev/null || true
    WINE_ENV_EXPLORER_PID=""
  fi
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=""
  fi
}
