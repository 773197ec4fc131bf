#!/usr/bin/env bash
# Soak: the Windows ffmpeg captures from the registered camera (win64 build) for DURATION seconds
# in a private Wine prefix under build/, while producers come and go every few seconds: they
# start, stop, freeze (--freeze-after), change size, end without closing the block, and get killed
# mid-run. Reports frames delivered and dropped, crashes, and the growth of the ffmpeg process's
# memory and handles; exits non-zero on a crash, a hang (no frame for 30 s: the backtraces of every
# thread are kept), an ffmpeg that does not end normally, a producer that fails, too few frames,
# or growth beyond a small bound.
#   scripts/soak.sh DURATION
set -euo pipefail
duration=${1:?usage: scripts/soak.sh DURATION (seconds)}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

camera=VostrelanVirtualCamera
ffmpeg=$root/.cache/ffmpeg/win64/ffmpeg.exe
dll=$root/dist/x64/$camera.dll
producer=$root/build/win64/tools/producer/vcam-producer.exe
figures=$root/build/win64/tools/soak/vcam-process-figures.exe
work=${VCAM_SOAK_DIR:-$root/build/win64/soak}  # emptied first; holds the prefix while it runs
# Growth allowed between the first third after warm-up and the last third of the run.
max_rss_growth_kb=16384 max_commit_growth_kb=16384 max_handle_growth=32
warmup=$(( duration / 6 < 10 ? 10 : duration / 6 ))

[ -x "$ffmpeg" ] || { echo "soak: $ffmpeg is missing: run scripts/bootstrap" >&2; exit 1; }
[ -f build/win64/build.ninja ] || cmake --preset win64 >/dev/null
cmake --build --preset win64 --target vostrelan_vcam vcam-producer vcam-process-figures -j "$(nproc)" >/dev/null

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winealsa.drv='
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
winpath() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }

wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
ffpid= cycler=
cleanup() {
  [ -n "$cycler" ] && kill "$cycler" 2>/dev/null || true
  [ -n "$ffpid" ] && kill "$ffpid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"  # a prefix is 1.3 GB; the logs stay in $work
}
trap cleanup EXIT

"$wine" regsvr32 /s "$(winpath "$dll")" || { echo "soak: regsvr32 failed" >&2; exit 1; }

# ---- producers coming and going ---------------------------------------------------------------
producer_log=$work/producers.tsv
: >"$producer_log"
run_producer() {  # run_producer WHAT KILL_AFTER_SECONDS|- ARGS...
  local what=$1 kill_after=$2 code=0 pid
  shift 2
  "$wine" "$producer" --quiet "$@" </dev/null >/dev/null 2>>"$work/producer-errors.log" &
  pid=$!
  if [ "$kill_after" != - ]; then
    sleep "$kill_after"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" || code=$?
  printf '%s\t%s\t%s\n' "$what" "$code" $(( $(date +%s) - start )) >>"$producer_log"
}
cycle_producers() {
  while :; do
    run_producer "720p, closed at its end" - --size 1280x720 --seconds 4
    sleep 2  # no producer: the placeholder
    run_producer "480p, frozen after 20 frames" - --size 640x480 --freeze-after 20 --seconds 4
    run_producer "1080p, ends without closing" - --size 1920x1080 --seconds 3 --no-close
    run_producer "240p at 60 fps" - --size 320x240 --fps 60 --seconds 3
    run_producer "720p, killed mid-run" 2 --size 1280x720 --seconds 30
    sleep 1
  done
}

# ---- the capture ------------------------------------------------------------------------------
log=$work/ffmpeg.log
start=$(date +%s)
timeout --signal=KILL $(( duration + 90 )) "$wine" "$ffmpeg" -hide_banner -nostdin -f dshow \
  -i "video=$camera" -t "$duration" -c copy -f null - >"$log" 2>&1 &
ffpid=$!
# (bash's notes about the killed producers go to a file, not between the figures)
cycle_producers 2>>"$work/cycler.log" &
cycler=$!

# The ffmpeg process's resident set (its Unix process) and, through the Windows helper, its
# handles and commit charge, every 2 seconds.
# A capture whose frame count stands still for stall_limit seconds has hung: the backtraces of every
# thread in the prefix are kept and ffmpeg is stopped at once.
samples=$work/figures.tsv
printf 'seconds\trss_kb\thandles\tcommit_kb\n' >"$samples"
stall_limit=30 stalled= backtraces=$work/stall-backtraces.txt
last_frames=0 last_change=$(date +%s)
sleep 3
while kill -0 "$ffpid" 2>/dev/null; do
  wpid=$(pgrep -P "$ffpid" | head -1 || true)
  now_frames=$(tr '\r' '\n' <"$log" | grep -o 'frame= *[0-9]*' | tail -1 | tr -dc '0-9' || true)
  if [ "${now_frames:-0}" != "$last_frames" ]; then
    last_frames=${now_frames:-0} last_change=$(date +%s)
  elif [ $(( $(date +%s) - last_change )) -ge $stall_limit ]; then
    stalled=$(( last_change - start ))
    timeout 120 winedbg --command "bt all" >"$backtraces" 2>&1 || true
    [ -n "$wpid" ] && kill -KILL "$wpid" 2>/dev/null || true
    break
  fi
  rss=$( [ -n "$wpid" ] && awk '/^VmRSS:/ { print $2 }' "/proc/$wpid/status" 2>/dev/null || true)
  read -r _ handles _ commit < <(timeout 20 "$wine" "$figures" ffmpeg.exe 2>/dev/null | tr -d '\r' || true) || true
  [ -n "${rss:-}" ] && [ -n "${handles:-}" ] &&
    printf '%s\t%s\t%s\t%s\n' $(( $(date +%s) - start )) "$rss" "$handles" $(( commit / 1024 )) >>"$samples"
  sleep 2
done
code=0
wait "$ffpid" || code=$?
ffpid=
kill "$cycler" 2>/dev/null || true
wait "$cycler" 2>/dev/null || true
cycler=
elapsed=$(( $(date +%s) - start ))

# ---- figures ----------------------------------------------------------------------------------
text=$(tr '\r' '\n' <"$log")
frames=$(grep -o 'frame= *[0-9]*' <<<"$text" | tail -1 | tr -dc '0-9')
frames=${frames:-0}
dropped=$(grep -c 'frame dropped' <<<"$text" || true)
crashes=$(cat "$log" "$work/producer-errors.log" 2>/dev/null | grep -c -i 'unhandled exception\|unhandled page fault' || true)
least=$(( duration * 30 * 9 / 10 ))

growth=$(awk -v warmup="$warmup" -v duration="$duration" -F'\t' '
  NR > 1 && $1 >= warmup { n++; t[n] = $1; r[n] = $2; h[n] = $3; c[n] = $4 }
  END {
    if (n < 3) { print "none"; exit }
    third = int(n / 3); if (third < 1) third = 1
    for (i = 1; i <= n; i++) {
      if (i <= third) { if (r[i] > r0) r0 = r[i]; if (h[i] > h0) h0 = h[i]; if (c[i] > c0) c0 = c[i] }
      if (i > n - third) { if (r[i] > r1) r1 = r[i]; if (h[i] > h1) h1 = h[i]; if (c[i] > c1) c1 = c[i] }
      if (r[i] > rp) rp = r[i]; if (h[i] > hp) hp = h[i]
    }
    printf "%d %d %d %d %d %d %d %d %d\n", n, r0, r1, h0, h1, c0, c1, rp, hp
  }' "$samples")

echo "soak: $duration s of capture through the Windows ffmpeg (win64) in $elapsed s"
echo "  ffmpeg exit code          $code"
echo "  frames delivered          $frames (at least $least: 30 fps, faster while a producer publishes faster)"
echo "  frames dropped            $dropped (ffmpeg's \"frame dropped\" messages)"
echo "  crashes                   $crashes (unhandled exceptions in ffmpeg or a producer)"
echo "  producer runs             $(wc -l <"$producer_log"):"
cut -f1 "$producer_log" | sort | uniq -c | awk '{ n = $1; $1 = ""; printf "    %3d x%s\n", n, $0 }'
echo "  producer exit codes       $(cut -f2 "$producer_log" | sort | uniq -c | awk '{ printf "%s%s x%s", sep, $2, $1; sep = ", " }') (137 = killed)"
awk -F'\t' '$2 != 0 && $2 != 137 { printf "    at %s s: %s ended with %s\n", $3, $1, $2 }' "$producer_log"

failed=()
if [ -n "$stalled" ]; then
  failed+=("no frame for $stall_limit s from $stalled s on: ffmpeg hung (every thread's backtrace: $backtraces)")
  echo "  ffmpeg's threads when it hung:"
  awk '/^Backtracing for thread/ { show = /ffmpeg\.exe/ } show { print "    " $0 }' "$backtraces" | head -80
fi
[ "$code" = 0 ] || failed+=("ffmpeg ended with $code")
[ "$crashes" = 0 ] || failed+=("$crashes crashes")
refused=$(awk -F'\t' '$2 != 0 && $2 != 137' "$producer_log" | wc -l)
[ "$refused" = 0 ] || failed+=("$refused producer runs failed")
[ "$frames" -ge "$least" ] || failed+=("only $frames frames")
if [ "$growth" = none ]; then
  failed+=("too few figures of the ffmpeg process")
else
  read -r n r0 r1 h0 h1 c0 c1 rp hp <<<"$growth"
  echo "  ffmpeg resident set       $(( r0 / 1024 )) MB after warm-up -> $(( r1 / 1024 )) MB at the end ($(( (r1 - r0) )) kB), peak $(( rp / 1024 )) MB"
  echo "  ffmpeg commit charge      $(( c0 / 1024 )) MB -> $(( c1 / 1024 )) MB ($(( c1 - c0 )) kB)"
  echo "  ffmpeg handles            $h0 -> $h1 ($(( h1 - h0 ))), peak $hp; $n samples after $warmup s of warm-up"
  [ $(( r1 - r0 )) -le $max_rss_growth_kb ] || failed+=("resident set grew by $(( r1 - r0 )) kB")
  [ $(( c1 - c0 )) -le $max_commit_growth_kb ] || failed+=("commit charge grew by $(( c1 - c0 )) kB")
  [ $(( h1 - h0 )) -le $max_handle_growth ] || failed+=("handles grew by $(( h1 - h0 ))")
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "soak: FAILED: ${failed[*]}"
  tail -20 "$log" | tr '\r' '\n' | tail -20
  exit 1
fi
echo "soak: passed"
