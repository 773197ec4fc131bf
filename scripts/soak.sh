#!/usr/bin/env bash
# Soak: the Windows ffmpeg captures from the registered camera for DURATION seconds in a private
# Wine prefix under build/, while producers come and go every few seconds: they start, stop, freeze
# (--freeze-after), change size, end without closing the feed, and get killed mid-run. Reports
# frames delivered and dropped, crashes, and the growth of the ffmpeg process's memory and handles;
# exits non-zero on a crash, a hang (no frame for 30 s), a wineserver that dies, an ffmpeg that
# does not end normally, a producer that fails, too few frames, or growth beyond a small bound.
# A producer whose Wine fails in its own start-up is run once more and reported as such (twice in
# a row is a failure); every unexpected exit status is shown with what the producer and Wine wrote.
# A hang or a dead server leaves a report of every thread of the captures and producers
# (hang-report.txt in the soak's folder).
#   scripts/soak.sh [--arch win32|win64] [--captures N] [--short-cycle] [--blocking-host] DURATION
# --arch        the build and the ffmpeg of that architecture, in a prefix of that architecture
#               (default win64)
# --captures    N captures at once (default 1; the growth figures are taken with one only)
# --short-cycle producers that last about a third as long, so the hand-overs come three times as
#               often (for the stress runs of scripts/soak-stress.sh)
# --blocking-host  capture with a host of the tests' own whose sink blocks in Receive after 60
#               frames, to check that a hang is diagnosed (the report must name its stack)
# VCAM_SOAK_STALL_LIMIT sets how long a frame count may stand still (30 s), VCAM_SOAK_SAMPLE_INTERVAL
# the seconds between two looks at the captures (2), VCAM_SOAK_DIR the folder.
set -euo pipefail
usage() { sed -n 's/^#   //p' "$0" >&2; exit 2; }
arch=win64 captures=1 cycle=normal host=ffmpeg
while [ $# -gt 1 ]; do
  case $1 in
    --arch) arch=$2; shift 2 ;;
    --captures) captures=$2; shift 2 ;;
    --short-cycle) cycle=short; shift ;;
    --blocking-host) host=blocking; shift ;;
    *) usage ;;
  esac
done
[ $# = 1 ] || usage
duration=$1
case $arch in win32 | win64) ;; *) usage ;; esac
[ "$captures" -ge 1 ] 2>/dev/null || usage
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib/wine-prefix.sh

camera=VostrelanVirtualCamera
ffmpeg=${VCAM_CACHE:-$root/.cache}/ffmpeg/$arch/ffmpeg.exe
# The soak's own build: the shipped build's flags plus DWARF 4 debug information, which winedbg
# reads (it cannot read gcc's default DWARF 5), so that the camera's frames are named in a report.
build=$root/build/$arch-soak
dll=$build/dist/$camera.dll
producer=$build/tools/producer/vcam-producer.exe
figures=$build/tools/soak/vcam-process-figures.exe
blocking_host=$build/tests/robustness/blocking_host.exe
work=${VCAM_SOAK_DIR:-$root/build/$arch/soak}  # emptied first; holds the prefix while it runs
# Growth allowed between the first third after warm-up and the last third of the run.
max_rss_growth_kb=16384 max_commit_growth_kb=16384 max_handle_growth=32
warmup=$(( duration / 6 < 10 ? 10 : duration / 6 ))
stall_limit=${VCAM_SOAK_STALL_LIMIT:-30}
sample_interval=${VCAM_SOAK_SAMPLE_INTERVAL:-2}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

[ -x "$ffmpeg" ] || { echo "soak: $ffmpeg is missing: run scripts/bootstrap" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset "$arch" -B "$build" -DCMAKE_C_FLAGS=-gdwarf-4 -DCMAKE_CXX_FLAGS=-gdwarf-4 \
    -DVCAM_DIST_DIR="$build/dist" >/dev/null
fi
cmake --build "$build" --target vostrelan_vcam vcam-producer vcam-process-figures blocking_host -j "$jobs" >/dev/null

rm -rf "$work"
mkdir -p "$work"
wine_prefix_env "$work/prefix" "$arch"
wine=$(wine_loader)

wine_prefix_create
# The prefix's server runs in the foreground as a job of this script, its output in the soak's
# folder: its exit status and last words (an assertion, a protocol error) are kept, and its death
# is noticed at once instead of through the processes it leaves behind.
# A crash leaves a core dump in the server's folder (its working directory) where the system's
# core pattern allows; VCAM_SOAK_SERVER_DEBUG=1 adds the server's trace of every request, whose
# last lines name the request a crash came in.
(
  ulimit -c unlimited 2>/dev/null || true
  exec wineserver -f -p ${VCAM_SOAK_SERVER_DEBUG:+-d1} </dev/null >"$work/wineserver.log" 2>&1
) &
server_pid=$! server_status=
echo "$server_pid" >"$work/wineserver.pid"
# Where the clients find the server: Debian's Wine keeps the name of its folder under /tmp in the
# prefix, upstream's is /tmp/.wine-UID.
server_socket() {
  local base=/tmp/.wine-$(id -u)
  [ -f "$WINEPREFIX/wineserver" ] && base=/tmp/$(cat "$WINEPREFIX/wineserver")
  printf '%s/server-%x-%x/socket' "$base" $(stat -c '%d %i' "$WINEPREFIX")
}
for _ in $(seq 100); do [ -S "$(server_socket)" ] && break; sleep 0.1; done
socket=$(server_socket)
[ -S "$socket" ] || { echo "soak: the wineserver did not start: $(cat "$work/wineserver.log")" >&2; kill "$server_pid"; exit 1; }
server_exe=$(readlink -f "/proc/$server_pid/exe")

# The Unix processes of this prefix: every Wine process (loader or server) whose environment names it.
prefix_processes() {
  local p
  for p in /proc/[0-9]*; do
    case $(readlink "$p/exe" 2>/dev/null) in */wine/wine*) ;; *) continue ;; esac
    { tr '\0' '\n' <"$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null && echo "${p#/proc/}"
  done
}
pids=() cycler=
cleanup() {
  [ -n "$cycler" ] && kill "$cycler" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  kill "$server_pid" 2>/dev/null || true
  # Processes of a server that died know no server to end them: they would wait for ever.
  for p in $(prefix_processes); do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$WINEPREFIX"  # a prefix is 1.3 GB; the logs stay in $work
}
trap cleanup EXIT

"$wine" regsvr32 /s "$(winpath "$dll")" || { echo "soak: regsvr32 failed" >&2; exit 1; }

# ---- producers coming and going ---------------------------------------------------------------
# Each run's output (the producer's and Wine's) is kept in producers/run-N.log, and the run is
# judged by tools/soak/JudgeProducerRun.cmake: a run whose Wine failed in its own start-up is run
# once more, and the report (tools/soak/ReportProducerRuns.cmake) shows every such run with what
# it wrote; any other unexpected exit status fails the soak.
producer_log=$work/producers.tsv
: >"$producer_log"
mkdir -p "$work/producers"
producer_runs=0
run_producer() {  # run_producer WHAT KILL_AFTER_SECONDS|- ARGS...
  local what=$1 kill_after=$2 expected=0 attempt code pid log verdict
  shift 2
  [ "$kill_after" = - ] || expected=137
  for attempt in 1 2; do
    producer_runs=$(( producer_runs + 1 ))
    log=$work/producers/run-$producer_runs.log
    code=0
    "$wine" "$producer" --quiet "$@" </dev/null >"$log" 2>&1 &
    pid=$!
    if [ "$kill_after" != - ]; then
      sleep "$kill_after"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" || code=$?
    verdict=$(cmake -DSTATUS="$code" -DEXPECTED="$expected" -DATTEMPT="$attempt" -DOUTPUT="$log" \
      -P "$root/tools/soak/JudgeProducerRun.cmake") || verdict=unjudged
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$what" "$code" "$expected" $(( $(date +%s) - start )) "$verdict" "$log" \
      >>"$producer_log"
    [ "$verdict" = retry ] || break
  done
}
cycle_producers() {
  # s: a producer's time in seconds in this cycle
  local s=1
  [ "$cycle" = short ] && s=0.35
  t() { awk -v a="$1" -v s="$s" 'BEGIN { printf "%.2f", a * s }'; }
  while :; do
    run_producer "720p, closed at its end" - --size 1280x720 --seconds "$(t 4)"
    sleep "$(t 2)"  # no producer: the placeholder
    run_producer "480p, frozen after 20 frames" - --size 640x480 --freeze-after 20 --seconds "$(t 4)"
    run_producer "1080p, ends without closing" - --size 1920x1080 --seconds "$(t 3)" --no-close
    run_producer "240p at 60 fps" - --size 320x240 --fps 60 --seconds "$(t 3)"
    run_producer "720p, killed mid-run" "$(t 2)" --size 1280x720 --seconds 30
    sleep "$(t 1)"
  done
}

# ---- the captures -----------------------------------------------------------------------------
start=$(date +%s)
logs=()
for i in $(seq "$captures"); do
  log=$work/capture-$i.log
  if [ "$host" = blocking ]; then
    timeout --signal=KILL $(( duration + 90 )) "$wine" "$blocking_host" 60 >"$log" 2>&1 &
  else
    timeout --signal=KILL $(( duration + 90 )) "$wine" "$ffmpeg" -hide_banner -nostdin -f dshow \
      -i "video=$camera" -t "$duration" -c copy -f null - >"$log" 2>&1 &
  fi
  pids+=($!) logs+=("$log")
done
capture_exe=$([ "$host" = blocking ] && echo blocking_host.exe || echo ffmpeg.exe)
# (bash's notes about the killed producers go to a file, not between the figures)
cycle_producers 2>>"$work/cycler.log" &
cycler=$!

frames_of() { tr '\r' '\n' <"$1" | grep -o 'frame= *[0-9]*' | tail -1 | tr -dc '0-9' || true; }
# The Unix process that runs a capture: the child of its timeout.
capture_process() { pgrep -P "$1" | head -1 || true; }

# ---- the hang report --------------------------------------------------------------------------
report=$work/hang-report.txt
# One line per thread: what it waits in, and the file its system call reads or polls, if any.
unix_threads() {
  local pid=$1 t call fd
  for t in /proc/"$pid"/task/*; do
    call=$(cat "$t/syscall" 2>/dev/null || echo '?')
    fd=$(awk '{ printf "%d", $2 }' <<<"$call" 2>/dev/null || echo 0)
    printf '  thread %-7s %-16s %s in %-22s syscall %s' "${t##*/}" "$(cat "$t/comm" 2>/dev/null)" \
      "$(awk '{ print $3 }' "$t/stat" 2>/dev/null)" "$(cat "$t/wchan" 2>/dev/null)" "${call%% *}"
    # read (0 on x86-64, 3 on i386) and recvmsg (47, 372) name the descriptor they wait on
    case "${call%% *}" in 0 | 3 | 47 | 372) printf ' fd %s -> %s' "$fd" "$(readlink "/proc/$pid/fd/$fd" 2>/dev/null)" ;; esac
    echo
  done
}
# The function of our own binary FILE that holds OFFSET (hex, from the image base), from its symbol
# table: winedbg leaves code that its debug information does not name (thunks) as MODULE (+0xOFFSET).
triple=$([ "$arch" = win64 ] && echo x86_64-w64-mingw32 || echo i686-w64-mingw32)
symbol_at() {  # symbol_at FILE OFFSET
  local base vma
  base=$("$triple-objdump" -p "$1" | awk '$1 == "ImageBase" { print $2 }')
  vma=$(printf '%x' $(( 16#$base + 16#$2 )))
  "$triple-nm" -C -n --defined-only "$1" | awk -v a="$vma" '
    $2 ~ /^[Tt]$/ && !past { while (length(a) < length($1)) a = "0" a; if ($1 > a) past = 1; else { $1 = ""; $2 = ""; name = $0 } }
    END { sub(/^ +/, "", name); print name == "" ? "?" : name }'
}
name_frames() {
  local line module
  while IFS= read -r line; do
    if [[ $line =~ \ in\ (vostrelanvirtualcamera|blocking_host|vcam-producer)\ \(\+0x([0-9a-f]+)\) ]]; then
      module=$dll
      [ "${BASH_REMATCH[1]}" = blocking_host ] && module=$blocking_host
      [ "${BASH_REMATCH[1]}" = vcam-producer ] && module=$producer
      line+="  [$(symbol_at "$module" "${BASH_REMATCH[2]}")]"
    fi
    printf '%s\n' "$line"
  done
}
# Backtraces of every thread of the prefix's Windows processes, with the camera's and the hosts'
# frames named; processes that "bt all" misses are attached to by their process id.
write_report() (  # write_report WHY; whatever fails in here, the report goes on
  set +e
  local why=$1 p exe
  {
    echo "soak hang report ($arch, $(date -u '+%F %T') UTC): $why"
    echo "== the wineserver (pid $server_pid, socket $socket)"
    if kill -0 "$server_pid" 2>/dev/null; then echo "running"; else echo "gone: exit status ${server_status:-?}"; fi
    [ -S "$socket" ] && echo "its socket is in place" || echo "its socket is gone"
    echo "servers of this prefix now: $(for p in $(prefix_processes); do
      [[ $(cat /proc/$p/comm 2>/dev/null) == wineserver* ]] && printf '%s ' "$p"; done)"
    echo "-- its output (the last 200 lines):"; tail -200 "$work/wineserver.log"
    local core=${socket%/socket}/core
    if [ -f "$core" ] && command -v gdb >/dev/null; then
      mv "$core" "$work/wineserver.core"
      echo "-- its core dump ($work/wineserver.core):"
      timeout 60 gdb -batch -nx -ex 'bt 30' "$server_exe" "$work/wineserver.core" 2>&1 | grep -E '^#' || true
    fi
    echo "== the prefix's Unix processes and their threads"
    for p in $(prefix_processes); do
      echo "process $p (parent $(awk '{ print $4 }' /proc/$p/stat 2>/dev/null)): $(tr '\0' ' ' </proc/$p/cmdline 2>/dev/null)"
      unix_threads "$p"
    done
  } >"$report" 2>&1
  if kill -0 "$server_pid" 2>/dev/null; then
    {
      echo "== the server's processes (winedbg info process)"
      timeout 60 "$wine" winedbg --command "info process" 2>&1 || true
      echo "== the captures' process status (as the server has them)"
      timeout 30 "$wine" "$figures" --status "$capture_exe" 2>&1 || true
      echo "== every thread's backtrace (winedbg bt all)"
    } >>"$report"
    timeout 180 "$wine" winedbg --command "bt all" >"$work/bt-all.txt" 2>&1 || true
    tr -d '\r' <"$work/bt-all.txt" | name_frames >>"$report"
    # A capture or producer listed by the server that "bt all" did not reach: attach by its id.
    timeout 60 "$wine" winedbg --command "info process" 2>/dev/null | tr -d '\r' |
      awk -v a="$capture_exe" '$NF == "'"'"'" a "'"'"'" || $NF == "'"'"'vcam-producer.exe'"'"'" { sub(/^=/, "", $1); print $1 }' |
      while read -r p; do
        p=$(printf '%04x' $(( 16#$p )))  # as winedbg names processes in a backtrace
        grep -q "in process $p " "$work/bt-all.txt" && continue
        echo "== attached to process $p, which bt all missed"
        printf 'attach 0x%s\nbt all\ndetach\nquit\n' "$p" | timeout 120 "$wine" winedbg 2>&1 |
          awk -v p="$p" '/^Backtracing for thread/ { show = index($0, "in process " p " ") > 0 } show' | name_frames
      done >>"$report" || true
  else
    echo "== no backtraces through winedbg: the server is gone, and a new one would know none of these processes" >>"$report"
  fi
  if command -v gdb >/dev/null; then
    for p in "${pids[@]}"; do
      p=$(capture_process "$p")
      [ -n "$p" ] || continue
      echo "== Unix backtraces of capture process $p (gdb)"
      timeout 60 gdb -p "$p" -batch -nx -ex 'thread apply all bt 12' 2>&1 | grep -E '^(Thread|#)' | head -300
    done >>"$report"
  fi
  true  # the report is done, whatever its last step gave
)

# ---- watching ---------------------------------------------------------------------------------
# Each capture's frame count, every sample_interval seconds; the resident set of the first capture's Unix process
# and, through the Windows helper, the handles and commit charge of a capture (they are judged
# only when it captures alone: the helper cannot tell several ffmpegs apart). A capture
# whose frame count stands still for stall_limit seconds has hung; the report is written and the
# captures are stopped at once, as they are when the server dies.
samples=$work/figures.tsv
printf 'seconds\trss_kb\thandles\tcommit_kb\n' >"$samples"
stalled= server_died= last_frames=() last_change=()
for i in "${!pids[@]}"; do last_frames[i]=0 last_change[i]=$(date +%s); done
sleep 3
while :; do
  running=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && running=1; done
  [ $running = 1 ] || break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    server_died=$(( $(date +%s) - start ))
    wait "$server_pid" || server_status=$?
    write_report "the wineserver ended at $server_died s"
    break
  fi
  for i in "${!pids[@]}"; do
    kill -0 "${pids[i]}" 2>/dev/null || continue
    now_frames=$(frames_of "${logs[i]}")
    if [ "${now_frames:-0}" != "${last_frames[i]}" ]; then
      last_frames[i]=${now_frames:-0} last_change[i]=$(date +%s)
    elif [ $(( $(date +%s) - last_change[i] )) -ge "$stall_limit" ]; then
      stalled="capture $(( i + 1 )) at $(( last_change[i] - start )) s"
    fi
  done
  if [ -n "$stalled" ]; then
    write_report "no frame for $stall_limit s from $stalled on"
    break
  fi
  wpid=$(capture_process "${pids[0]}")
  rss=$( [ -n "$wpid" ] && awk '/^VmRSS:/ { print $2 }' "/proc/$wpid/status" 2>/dev/null || true)
  handles= commit=
  read -r _ _ _ handles _ commit < <(timeout 20 "$wine" "$figures" "$capture_exe" 2>/dev/null | tr -d '\r' || true) || true
  # Only figures count: a line of any other shape (a message of Wine's) is not a sample.
  [[ $handles =~ ^[0-9]+$ && $commit =~ ^[0-9]+$ ]] || handles=
  [ -n "${rss:-}" ] && [ -n "${handles:-}" ] &&
    printf '%s\t%s\t%s\t%s\n' $(( $(date +%s) - start )) "$rss" "$handles" $(( commit / 1024 )) >>"$samples"
  sleep "$sample_interval"
done
# A hung capture is stopped at once; one that ends by itself has its exit code.
if [ -n "$stalled$server_died" ]; then
  for p in "${pids[@]}"; do
    w=$(capture_process "$p")
    [ -n "$w" ] && kill -KILL "$w" 2>/dev/null || true
  done
fi
codes=()
for p in "${pids[@]}"; do
  c=0
  wait "$p" || c=$?
  codes+=("$c")
done
pids=()
kill "$cycler" 2>/dev/null || true
wait "$cycler" 2>/dev/null || true
cycler=
if [ -z "$server_died" ] && ! kill -0 "$server_pid" 2>/dev/null; then
  server_died=$(( $(date +%s) - start ))
  wait "$server_pid" || server_status=$?
fi
elapsed=$(( $(date +%s) - start ))

# ---- figures ----------------------------------------------------------------------------------
frames=() dropped=0
for log in "${logs[@]}"; do
  f=$(frames_of "$log")
  frames+=("${f:-0}")
  dropped=$(( dropped + $(tr '\r' '\n' <"$log" | grep -c 'frame dropped' || true) ))
done
crashes=$(cat "${logs[@]}" "$work"/producers/*.log 2>/dev/null | grep -c -i 'unhandled exception\|unhandled page fault' || true)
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

echo "soak: $duration s of capture through $([ "$host" = blocking ] && echo "a blocking test host" || echo "the Windows ffmpeg") ($arch, $captures at once, $cycle cycle) in $elapsed s"
echo "  wineserver                pid $server_pid, $([ -n "$server_died" ] && echo "ended at $server_died s with status ${server_status:-?}" || echo "ran throughout")"
echo "  exit codes                ${codes[*]}"
echo "  frames delivered          ${frames[*]} (at least $least each: 30 fps, faster while a producer publishes faster)"
echo "  frames dropped            $dropped (ffmpeg's \"frame dropped\" messages)"
echo "  crashes                   $crashes (unhandled exceptions in a capture or a producer)"
producer_failures=$work/producer-failures.txt
cmake -DRUNS="$producer_log" -DFAILURES="$producer_failures" -P "$root/tools/soak/ReportProducerRuns.cmake" ||
  echo "the producer runs could not be judged" >"$producer_failures"

failed=()
[ -n "$stalled" ] && failed+=("no frame for $stall_limit s from $stalled on: hung (report: $report)")
[ -n "$server_died" ] && failed+=("the wineserver ended at $server_died s with status ${server_status:-?} (report: $report)")
if [ -f "$report" ]; then
  echo "  the captures' threads when it stopped:"
  awk -v a="$capture_exe" '/^Backtracing for thread/ { show = index($0, a) > 0 } /^==/ { show = 0 } show { print "    " $0 }' "$report" | head -120
fi
for c in "${codes[@]}"; do [ "$c" = 0 ] || { failed+=("a capture ended with $c"); break; }; done
[ "$crashes" = 0 ] || failed+=("$crashes crashes")
while IFS= read -r reason; do failed+=("$reason"); done <"$producer_failures"
for f in "${frames[@]}"; do [ "$f" -ge "$least" ] || { failed+=("only $f frames"); break; }; done
if [ "$captures" = 1 ]; then
  if [ "$growth" = none ]; then
    failed+=("too few figures of the capture process")
  else
    read -r n r0 r1 h0 h1 c0 c1 rp hp <<<"$growth"
    echo "  capture resident set      $(( r0 / 1024 )) MB after warm-up -> $(( r1 / 1024 )) MB at the end ($(( (r1 - r0) )) kB), peak $(( rp / 1024 )) MB"
    echo "  capture commit charge     $(( c0 / 1024 )) MB -> $(( c1 / 1024 )) MB ($(( c1 - c0 )) kB)"
    echo "  capture handles           $h0 -> $h1 ($(( h1 - h0 ))), peak $hp; $n samples after $warmup s of warm-up"
    [ $(( r1 - r0 )) -le $max_rss_growth_kb ] || failed+=("resident set grew by $(( r1 - r0 )) kB")
    [ $(( c1 - c0 )) -le $max_commit_growth_kb ] || failed+=("commit charge grew by $(( c1 - c0 )) kB")
    [ $(( h1 - h0 )) -le $max_handle_growth ] || failed+=("handles grew by $(( h1 - h0 ))")
  fi
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "soak: FAILED: ${failed[*]}"
  tail -20 "${logs[0]}" | tr '\r' '\n' | tail -20
  exit 1
fi
echo "soak: passed"
