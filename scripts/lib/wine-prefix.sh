# Sourced by every script that runs Windows programs under Wine: one way to set up a private
# prefix, so that none of them touches ~/.wine or pays for Wine's optional downloads.
#   wine_prefix_env PREFIX ARCH  exports WINEPREFIX and WINEARCH (win32 or win64), WINEDEBUG (-all
#                                unless the caller set it) and WINEDLLOVERRIDES (no Mono, no
#                                Gecko, no ALSA driver unless set); programs run headless unless
#                                VCAM_WINE_KEEP_DISPLAY is set (a test that needs a window runs
#                                under xvfb-run with it)
#   wine_prefix_create           creates the prefix on first use (wineboot -i, serialised by the
#                                lock file PREFIX.lock) and waits for the boot's server to end
#   wine_server_start            replaces the prefix's server with one that stays up, detached
#                                from the caller's output, so programs do not each start one
#   wine_server_stop             ends the prefix's server and every program in it
#   wine_loader                  the loader for WINEARCH's programs (Debian's wine prefers the
#                                32-bit one, so 64-bit programs go through wine64)
#   winpath FILE                 the Windows path of a file in the Unix tree (Wine maps / to Z:)

wine_prefix_env() {
  export WINEPREFIX=$1 WINEARCH=$2
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winealsa.drv=}
  if [ -z "${VCAM_WINE_KEEP_DISPLAY:-}" ]; then unset DISPLAY WAYLAND_DISPLAY; fi
}

wine_prefix_create() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
}

wine_server_start() {
  wineserver -k 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
}

wine_server_stop() {
  wineserver -k 2>/dev/null || true
}

wine_loader() {
  if [ "$WINEARCH" = win64 ] && [ -x /usr/lib/wine/wine64 ]; then
    echo /usr/lib/wine/wine64
  else
    echo wine
  fi
}

winpath() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
