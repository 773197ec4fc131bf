#!/usr/bin/env bash
# End to end with the producer: in a fresh Wine prefix, register a copy of the camera, feed it
# from vcam-producer's test pattern and capture it with the Windows ffmpeg through DirectShow.
# Every captured frame is identified by the number it carries and compared byte for byte with
# that producer frame scaled by the camera's own scaler (pattern_check).
#
#   producer_e2e.sh ARCH WORK DIST FFMPEG PRODUCER PATTERN_CHECK
#
# ARCH is win32 or win64; WORK a scratch folder in the build tree (emptied first); DIST the folder
# with VostrelanVirtualCamera.dll and its placeholder picture; FFMPEG the matching ffmpeg.exe;
# PRODUCER and PATTERN_CHECK the tools built for ARCH.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/wine-prefix.sh"
arch=$1 work=$2 dist=$3 ffmpeg=$4 producer=$5 pattern_check=$6

camera=VostrelanVirtualCamera
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

for f in "$dist/$camera.dll" "$dist/vostrelan_virtual_camera_placeholder.png" "$ffmpeg" "$producer" "$pattern_check"; do
  [ -f "$f" ] || { echo "missing $f (build the preset and run scripts/bootstrap)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/camera" "$work/host"
cd "$work"
wine_prefix_env "$work/prefix" "$arch"
loader=$(wine_loader)
run() { timeout 180 "$loader" "$@"; }

echo "=== fresh $arch prefix"
wine_prefix_create
wine_server_start
producers=()
cleanup() {
  for pid in "${producers[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  wine_server_stop
}
trap cleanup EXIT

# A copy of the camera of our own, so that a settings file can sit beside it. The file offers
# 640 x 360; the camera reads it only when it is created while no producer runs.
cp "$dist/$camera.dll" "$dist/vostrelan_virtual_camera_placeholder.png" camera/
printf '640-360-333333' >camera/VostrelanVirtualCamera.txt
run regsvr32 /s "$(winpath camera/$camera.dll)" && pass "registered $arch camera" || { fail "regsvr32"; exit 1; }

read -r pw ph < <(identify -format '%w %h\n' camera/vostrelan_virtual_camera_placeholder.png)
convert camera/vostrelan_virtual_camera_placeholder.png -depth 8 "bgr:placeholder.bgr"

start_producer() {  # start_producer NAME ARGS...; its pid goes into $producer_pid
  local name=$1
  shift
  "$loader" "$producer" "$@" >"$name.producer.log" 2>&1 &
  producer_pid=$!
  producers+=("$producer_pid")
}
stop_producer() { kill -INT "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
# Waits until the feed is running: the producer logs its first line before publishing.
wait_publishing() { sleep 1; }

# capture NAME FFMPEG FRAMES [dshow options...]: the raw frames go to NAME.raw, ffmpeg's packet
# times to NAME.crc, its messages to NAME.log.
capture() {
  local name=$1 exe=$2 n=$3
  shift 3
  run "$exe" -hide_banner -nostdin -f dshow "$@" -i "video=$camera" \
    -map 0:v -c copy -frames:v "$n" -f rawvideo -y "$(winpath "$work")\\$name.raw" \
    -map 0:v -c copy -frames:v "$n" -f framecrc -y "$(winpath "$work")\\$name.crc" >"$name.log" 2>&1
}
size_of() { tr '\r' '\n' <"$1.log" | grep -m1 -E 'Stream #0:0: Video' | grep -oE '[0-9]{2,5}x[0-9]{2,5}' | head -1; }
# Frames per second between the first and the last packet, from ffmpeg's packet times.
fps_of() {
  awk -F', *' '/^#tb 0:/ { split($0, t, " "); split(t[3], r, "/"); tb = r[1] / r[2] }
               /^0,/ { if (n == 0) first = $2; last = $2; n++ }
               END { if (n > 1 && last > first) printf "%.2f", (n - 1) / ((last - first) * tb); else print 0 }' "$1.crc"
}
# check NAME FORMAT SOURCE_W SOURCE_H [pattern_check options]: the verdict line for NAME.raw
check() {
  local name=$1 fmt=$2 sw=$3 sh=$4 wxh
  shift 4
  wxh=$(size_of "$name")
  [ -n "$wxh" ] || { echo "no stream size in $name.log"; return; }
  run "$pattern_check" "$(winpath "$name.raw")" "$fmt" "${wxh%x*}" "${wxh#*x}" "$sw" "$sh" \
    --placeholder "$(winpath placeholder.bgr)" "$pw" "$ph" "$@" 2>&1 | tr -d '\r'
}
# tidy FAILURES_BEFORE NAME...: the captures are large; keep them only when a check failed.
tidy() {
  local before=$1
  shift
  if [ "$failures" -eq "$before" ]; then for name in "$@"; do rm -f "$name.raw"; done; fi
}
field() { grep -oE "(^| )$1=[^ ]*" <<<"$2" | cut -d= -f2; }
# expect NAME VERDICT REGEX WHAT: passes when the verdict line matches the regular expression.
expect() {
  if grep -Eq "$3" <<<"$2"; then pass "$1: $4"; echo "    $2"
  else fail "$1: $4, got: $2"; tr '\r' '\n' <"$1.log" | tail -5; fi
}
captured() {  # captured NAME RC FRAMES: ffmpeg ran to its frame count
  if [ "$2" -eq 0 ] && [ "$(grep -c '^0,' "$1.crc" 2>/dev/null)" -eq "$3" ]; then pass "$1: $3 frames captured"
  else fail "$1: ffmpeg ended with $2 after $(grep -c '^0,' "$1.crc" 2>/dev/null) of $3 frames"; tr '\r' '\n' <"$1.log" | tail -8; fi
}

echo "=== the test pattern arrives intact and in order (producer 1280x720 at 400000)"
start_producer steady --size 1280x720 --interval 400000
steady=$producer_pid
# The camera lists 1280 x 720 only when the producer already publishes as ffmpeg creates it;
# beside other tests Wine may take more than a second to start the producer.
sleep 3
# The RGB bitmaps are two to three times larger: fewer frames of them.
for fmt in nv12 yuv420p yuyv422 bgr24 bgr0; do
  case $fmt in bgr*) n=20 ;; *) n=50 ;; esac
  for size in 1280x720 1920x1080; do
    name=steady-$fmt-$size
    before=$failures
    rc=0; capture "$name" "$ffmpeg" "$n" -pixel_format "$fmt" -video_size "$size" || rc=$?
    captured "$name" "$rc" "$n"
    verdict=$(check "$name" "$fmt" 1280 720)
    expect "$name" "$verdict" "frames=$n T=$n P=0 X=0 .*runs_ordered=yes" "every frame is an intact pattern frame, in order"
    if [ "$size" = 1280x720 ]; then
      fps=$(fps_of "$name")
      if awk -v f="$fps" 'BEGIN { exit !(f >= 20 && f <= 30) }'; then pass "$name: $fps fps (producer 25)"
      else fail "$name: $fps fps, not about 25"; fi
    fi
    tidy "$before" "$name"
  done
done

echo "=== two captures at once both get the producer's frames"
before=$failures
capture both-a "$ffmpeg" 60 -pixel_format nv12 -video_size 1280x720 & a=$!
capture both-b "$ffmpeg" 60 -pixel_format yuyv422 -video_size 1920x1080 & b=$!
rc=0; wait "$a" || rc=$?; captured both-a "$rc" 60
rc=0; wait "$b" || rc=$?; captured both-b "$rc" 60
expect both-a "$(check both-a nv12 1280 720)" "frames=60 T=60 .*X=0 .*runs_ordered=yes" "intact pattern frames in order"
expect both-b "$(check both-b yuyv422 1280 720)" "frames=60 T=60 .*X=0 .*runs_ordered=yes" "intact pattern frames in order"
tidy "$before" both-a both-b
stop_producer "$steady"
sleep 1

echo "=== a producer that starts late, one that closes, one that freezes, one that comes back"
# The camera is created while no producer runs, so it offers the settings file's 640 x 360, which
# -video_size selects. 300 frames at 30 fps: about 10 s.
before=$failures
capture lifecycle "$ffmpeg" 300 -pixel_format nv12 -video_size 640x360 & cap=$!
sleep 2
start_producer late --size 1280x720 --fps 30 --frames 45          # about 1.5 s, then state 3
wait "$producer_pid" || true
sleep 1.5
start_producer frozen --size 1280x720 --fps 30 --freeze-after 30 --seconds 2.5   # 1 s, frozen 1.5 s
wait "$producer_pid" || true
sleep 1
start_producer back --size 1280x720 --fps 30 --seconds 8          # runs past the capture's end
back=$producer_pid
rc=0; wait "$cap" || rc=$?
stop_producer "$back"
captured lifecycle "$rc" 300
verdict=$(check lifecycle nv12 1280 720)
[ "$(size_of lifecycle)" = 640x360 ] && pass "lifecycle: captured at the settings file's 640x360" \
  || fail "lifecycle: captured at $(size_of lifecycle), not 640x360"
# Placeholder first, pattern frames from each producer with the placeholder between them, the last
# producer's frames at the end. A frozen producer's last frame repeats until it is found stale.
expect lifecycle "$verdict" "timeline=P[0-9]+T[0-9]+P[0-9]+T[0-9]+.*P[0-9]+T[0-9]+ " "placeholder, late producer, placeholder, ..., returning producer"
expect lifecycle "$verdict" "X=0 .*runs_ordered=yes" "every frame intact, each producer's frames in order"
tidy "$before" lifecycle

echo "=== producer-host mode: a host named vostrelan.exe asks its sink before following the producer"
# The camera would follow the producer's 1280 x 720, but ffmpeg's sink refuses every QueryAccept
# (it reads each frame at the size it connected with): the camera keeps the format ffmpeg chose,
# the first NV12 capability (1920 x 1080), and scales the producer's frames into it.
before=$failures
cp "$ffmpeg" host/vostrelan.exe
capture host "$work/host/vostrelan.exe" 120 -pixel_format nv12 & cap=$!
sleep 2
start_producer host --size 1280x720 --fps 30 --seconds 8
hostproducer=$producer_pid
rc=0; wait "$cap" || rc=$?
stop_producer "$hostproducer"
captured host "$rc" 120
[ "$(size_of host)" = 1920x1080 ] && pass "host: captured at the first NV12 capability, 1920x1080" \
  || fail "host: captured at $(size_of host), not 1920x1080"
verdict=$(check host nv12 1280 720)
expect host "$verdict" "frames=120 .*X=0 .*timeline=P[0-9]+T[0-9]+ " "the placeholder, then pattern frames scaled into 1920x1080, none of another size"
tidy "$before" host

if [ "$failures" -gt 0 ]; then
  echo "$failures producer end-to-end checks failed (captures kept in $work)"
  exit 1
fi
echo "all producer end-to-end checks passed"
