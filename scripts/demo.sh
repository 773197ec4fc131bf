#!/usr/bin/env bash
# The main job, start to end: installs what is missing, builds both architectures, registers the
# camera DLLs in a private Wine prefix (build/demo/wineprefix), feeds the camera from vcam-producer
# with its test pattern and captures it with the Windows ffmpeg through DirectShow. Leaves in out/:
#   placeholder.png          what the camera shows while no producer runs
#   nv12.png i420.png yuy2.png   a captured frame in each format (32-bit ffmpeg, 32-bit camera)
#   x64-nv12.png             the same through the 64-bit ffmpeg and camera
#   summary.txt              formats listed, frames captured and the measured rate per capture
# It ends by unregistering the camera and stopping everything it started.
#   scripts/demo.sh [--size WxH] [--fps RATE] [--frames N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib/wine-prefix.sh

size=1280x720 fps=30 frames=90
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --fps) fps=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $1" >&2; exit 2 ;;
  esac
done

say() { echo "=== demo: $*"; }

say "bootstrap"
scripts/bootstrap
for preset in win32 win64; do
  say "build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done

ffmpeg32=$root/.cache/ffmpeg/win32/ffmpeg.exe
ffmpeg64=$root/.cache/ffmpeg/win64/ffmpeg.exe
dll32=$root/dist/x86/VostrelanVirtualCamera.dll
dll64=$root/dist/x64/VostrelanVirtualCamera.dll
producer=$root/build/win64/tools/producer/vcam-producer.exe
pattern_check=$root/build/win32/tests/e2e/pattern_check.exe   # tells intact test pattern frames
for f in "$ffmpeg32" "$ffmpeg64" "$dll32" "$dll64" "$producer"; do
  [ -f "$f" ] || { echo "demo: missing $f" >&2; exit 1; }
done

work=$root/build/demo
out=$root/out
mkdir -p "$work" "$out"
rm -f "$out"/*.png "$out"/summary.txt "$work"/*.raw "$work"/*.log

wine_prefix_env "$work/wineprefix" win64
wine64_loader=$(wine_loader)
wine32() { wine "$@"; }
wine64() { "$wine64_loader" "$@"; }

say "prefix $WINEPREFIX"
wine_prefix_create
wine_server_start

producer_pid=
registered32= registered64=
finish() {
  local rc=$?
  set +e
  if [ -n "$producer_pid" ] && kill -0 "$producer_pid" 2>/dev/null; then
    kill -INT "$producer_pid"   # Wine turns SIGINT into Ctrl-C: the producer closes the feed
    wait "$producer_pid"
  fi
  [ -n "$registered32" ] && wine32 'C:\windows\syswow64\regsvr32.exe' /s /u "$(winepath -w "$dll32")"
  [ -n "$registered64" ] && wine64 regsvr32 /s /u "$(winepath -w "$dll64")"
  wine_server_stop
  [ $rc -eq 0 ] && say "done: $out" || echo "demo: FAILED (logs in $work)" >&2
  exit $rc
}
trap finish EXIT

say "register the 32-bit and 64-bit camera"
wine32 'C:\windows\syswow64\regsvr32.exe' /s "$(winepath -w "$dll32")"; registered32=1
wine64 regsvr32 /s "$(winepath -w "$dll64")"; registered64=1

# Capture helpers. Frames go to raw files; ffmpeg itself turns the last one into a PNG.
capture() {  # capture LOADER FFMPEG PIXFMT FRAMES RAW LOG [extra dshow options...]
  local loader=$1 exe=$2 pixfmt=$3 n=$4 raw=$5 log=$6
  shift 6
  "$loader" "$exe" -hide_banner -nostdin -f dshow "$@" ${pixfmt:+-pixel_format "$pixfmt"} \
    -i video=VostrelanVirtualCamera -frames:v "$n" -vf showinfo -f rawvideo -y "$(winepath -w "$raw")" \
    >"$log" 2>&1
}
stream_size() { grep -m1 -oE 'Stream #0:0.*Video: .*' "$1" | grep -oE '[0-9]{2,5}x[0-9]{2,5}' | head -1; }
stream_pixfmt() { grep -m1 -oE 'Stream #0:0.*Video: [^,]+, [a-z0-9]+' "$1" | sed 's/.*, //'; }
frame_bytes() {  # frame_bytes PIXFMT WxH
  local w=${2%x*} h=${2#*x}
  case "$1" in yuyv422) echo $((w * h * 2)) ;; *) echo $((w * h * 3 / 2)) ;; esac
}
frames_in() { echo $(( $(stat -c %s "$1") / $(frame_bytes "$2" "$3") )); }  # frames_in RAW PIXFMT WxH
# Frames per second from the times ffmpeg stamped on the first and the last frame.
measured_fps() {
  grep -oE 'pts_time:[0-9.]+' "$1" | cut -d: -f2 |
    awk 'NR==1{first=$1} {last=$1; n=NR} END{if (n > 1 && last > first) printf "%.2f", (n-1)/(last-first); else print "n/a"}'
}
# How many captured frames are the producer's test pattern, intact and scaled as the camera must.
intact() {  # intact RAW PIXFMT SIZE
  [ -f "$pattern_check" ] || { echo "-"; return; }
  local wxh=$3 verdict
  verdict=$(wine32 "$pattern_check" "$(winepath -w "$1")" "$2" "${wxh%x*}" "${wxh#*x}" "${size%x*}" "${size#*x}" 2>&1 | tr -d '\r')
  echo "$1: $verdict" >>"$work/pattern_check.log"
  grep -oE '(^| )T=[0-9]+' <<<"$verdict" | cut -d= -f2 || echo "?"
}
snapshot() {  # snapshot LOADER FFMPEG RAW PIXFMT SIZE PNG
  local loader=$1 exe=$2 raw=$3 pixfmt=$4 wxh=$5 png=$6
  local n
  n=$(frames_in "$raw" "$pixfmt" "$wxh")
  "$loader" "$exe" -hide_banner -nostdin -f rawvideo -pix_fmt "$pixfmt" -s "$wxh" -i "$(winepath -w "$raw")" \
    -vf "select=eq(n\,$((n - 1)))" -frames:v 1 -y "$(winepath -w "$png")" >>"$work/snapshots.log" 2>&1
}

summary=$work/summary.txt
: >"$summary"
{
  echo "VostrelanVirtualCamera demo, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "producer: vcam-producer test pattern at $size, $fps fps"
  echo
  echo "Video devices listed by ffmpeg (32-bit):"
  # -list_devices ends with an error by design ("dummy" is no device).
  { wine32 "$ffmpeg32" -hide_banner -list_devices true -f dshow -i dummy 2>&1 || true; } | tr -d '\r' |
    grep -E '^\[dshow.*"' | grep -vi 'alternative name' | sed 's/^\[dshow @ [0-9a-f]*\] */  /' || true
} >>"$summary"

say "placeholder (no producer running)"
capture wine32 "$ffmpeg32" "" 3 "$work/placeholder.raw" "$work/placeholder.log"
snapshot wine32 "$ffmpeg32" "$work/placeholder.raw" "$(stream_pixfmt "$work/placeholder.log")" \
  "$(stream_size "$work/placeholder.log")" "$out/placeholder.png"
{
  echo
  echo "Without a producer: $(frames_in "$work/placeholder.raw" "$(stream_pixfmt "$work/placeholder.log")" \
    "$(stream_size "$work/placeholder.log")") frames of $(stream_size "$work/placeholder.log") $(stream_pixfmt "$work/placeholder.log") (placeholder.png)"
} >>"$summary"

say "start the producer"
# Started through the loader itself, so that $! is the producer and SIGINT reaches it.
"$wine64_loader" "$producer" --size "$size" --fps "$fps" >"$work/producer.log" 2>&1 &
producer_pid=$!
sleep 2
kill -0 "$producer_pid" 2>/dev/null || { cat "$work/producer.log" >&2; exit 1; }

{
  echo
  echo "Formats the camera offers with the producer running (ffmpeg -list_options):"
  { wine32 "$ffmpeg32" -hide_banner -list_options true -f dshow -i video=VostrelanVirtualCamera 2>&1 || true; } |
    tr -d '\r' | grep -E 'pixel_format|vcodec' | sed 's/^\[dshow @ [0-9a-f]*\] */  /' || true
  echo
  echo "Captures at the producer's size ($frames frames each; intact: frames that are the producer's"
  echo "test pattern, byte for byte; fps: from the times ffmpeg stamped on the first and last frame):"
  printf '  %-6s %-8s %-10s %-8s %-8s %-6s %s\n' host format size frames intact fps snapshot
} >>"$summary"

for entry in nv12:nv12 yuv420p:i420 yuyv422:yuy2; do
  pixfmt=${entry%%:*} name=${entry#*:}
  say "capture $name (32-bit)"
  capture wine32 "$ffmpeg32" "$pixfmt" "$frames" "$work/$name.raw" "$work/$name.log" -video_size "$size"
  snapshot wine32 "$ffmpeg32" "$work/$name.raw" "$pixfmt" "$size" "$out/$name.png"
  printf '  %-6s %-8s %-10s %-8s %-8s %-6s %s\n' x86 "$name" "$(stream_size "$work/$name.log")" \
    "$(frames_in "$work/$name.raw" "$pixfmt" "$size")" "$(intact "$work/$name.raw" "$pixfmt" "$size")" \
    "$(measured_fps "$work/$name.log")" "$name.png" >>"$summary"
done

say "capture nv12 (64-bit)"
capture wine64 "$ffmpeg64" nv12 "$frames" "$work/x64-nv12.raw" "$work/x64-nv12.log" -video_size "$size"
snapshot wine64 "$ffmpeg64" "$work/x64-nv12.raw" nv12 "$size" "$out/x64-nv12.png"
printf '  %-6s %-8s %-10s %-8s %-8s %-6s %s\n' x64 nv12 "$(stream_size "$work/x64-nv12.log")" \
  "$(frames_in "$work/x64-nv12.raw" nv12 "$size")" "$(intact "$work/x64-nv12.raw" nv12 "$size")" \
  "$(measured_fps "$work/x64-nv12.log")" x64-nv12.png >>"$summary"

kill -INT "$producer_pid"
wait "$producer_pid" || true
producer_pid=
{
  echo
  echo "Producer: $(tail -1 "$work/producer.log" | sed 's/^vcam-producer: //')"
} >>"$summary"

cp "$summary" "$out/summary.txt"
rm -f "$work"/*.raw
cat "$out/summary.txt"
