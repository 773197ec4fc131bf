#!/usr/bin/env bash
# End to end with a capture client nobody here wrote: in a fresh Wine prefix, register the camera
# DLL from the distribution folder with regsvr32, then let the Windows ffmpeg list the device and
# its formats and capture from it, and check every captured frame.
#
#   ffmpeg_e2e.sh ARCH WORK DIST FFMPEG FRAME_CHECK [DIST32 FFMPEG32]
#
# ARCH is win32 or win64; WORK a scratch folder in the build tree (emptied first; the prefix lives
# in it); DIST the folder with VostrelanVirtualCamera.dll and its placeholder picture; FFMPEG the
# matching ffmpeg.exe; FRAME_CHECK the frame checker built for ARCH. In a win64 prefix, DIST32 and
# FFMPEG32 add the 32-bit DLL (registered through syswow64's regsvr32) and the 32-bit ffmpeg.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/wine-prefix.sh"
arch=$1 work=$2 dist=$3 ffmpeg=$4 frame_check=$5 dist32=${6:-} ffmpeg32=${7:-}

camera=VostrelanVirtualCamera
clsid='{52BFC670-22F8-46FC-BE4D-274CFD3354D3}'
frames=60
formats=(nv12 yuv420p yuyv422 bgr24 bgr0)
# The sizes applications ask for, which the camera lists without a producer (the first is the
# default: every format is captured at it).
sizes=(1920x1080 640x480 1280x720)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

for f in "$dist/$camera.dll" "$dist/vostrelan_virtual_camera_placeholder.png" "$ffmpeg" "$frame_check"; do
  [ -f "$f" ] || { echo "missing $f (build the preset and run scripts/bootstrap)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
cd "$work"
wine_prefix_env "$work/prefix" "$arch"
loader=$(wine_loader)
run32() { timeout 120 wine "$@"; }
run() { timeout 120 "$loader" "$@"; }

echo "=== fresh $arch prefix"
wine_prefix_create
wine_server_start
trap wine_server_stop EXIT

# The reference for the placeholder: its pixels decoded by ImageMagick, not by the camera.
read -r pw ph < <(identify -format '%w %h\n' "$dist/vostrelan_virtual_camera_placeholder.png")
convert "$dist/vostrelan_virtual_camera_placeholder.png" -depth 8 "bgr:placeholder.bgr"

register() {  # register REGSVR32-RUNNER REGSVR32 DLL
  local runner=$1 regsvr=$2 dll=$3
  if "$runner" "$regsvr" /s "$(winpath "$dll")"; then pass "regsvr32 /s $dll"; else fail "regsvr32 /s $dll"; fi
}

list_devices() {  # list_devices RUNNER FFMPEG
  local out
  out=$("$1" "$2" -hide_banner -list_devices true -f dshow -i dummy 2>&1 || true)
  if grep -q "\"$camera\"" <<<"$out"; then pass "$(basename "$(dirname "$2")") ffmpeg lists \"$camera\""
  else fail "ffmpeg does not list $camera:"; echo "$out"; fi
}

list_options() {  # list_options RUNNER FFMPEG
  local out fmt size
  out=$("$1" "$2" -hide_banner -list_options true -f dshow -i "video=$camera" 2>&1 || true)
  for size in "${sizes[@]}"; do
    for fmt in "${formats[@]}"; do
      if grep -Eq "pixel_format=$fmt +min s=$size fps=30 max s=$size fps=30" <<<"$out"; then
        pass "options list $fmt at $size, 30 fps"
      else
        fail "options lack $fmt at $size, 30 fps:"; echo "$out"
      fi
    done
  done
}

capture() {  # capture RUNNER FFMPEG FORMAT SIZE [placeholder]
  local runner=$1 exe=$2 fmt=$3 size=$4 reference=${5:-} log=capture.log raw=capture.raw
  local width=${size%x*} height=${size#*x}
  rm -f "$raw"
  if ! "$runner" "$exe" -hide_banner -nostdin -f dshow -pixel_format "$fmt" -video_size "$size" \
       -i "video=$camera" -frames:v "$frames" -f rawvideo -c copy -y "$raw" >"$log" 2>&1; then
    fail "capture $fmt at $size"; tr '\r' '\n' <"$log" | tail -20; return
  fi
  local check=("$(winpath "$raw")" "$frames" "$fmt" "$width" "$height")
  [ -n "$reference" ] && check+=("$(winpath placeholder.bgr)" "$pw" "$ph")
  if run "$frame_check" "${check[@]}"; then
    pass "$frames $fmt frames at $size, ${reference:-grey}"
  else
    fail "$fmt frames at $size are not the ${reference:-grey} picture"
  fi
  # ffmpeg names the rate the camera announces and measures the rate it delivers at.
  grep -Eq "Video: rawvideo.*, ${width}x$height, 30 fps" "$log" || { fail "stream is not 30 fps:"; grep Video "$log"; }
  local fps
  fps=$(tr '\r' '\n' <"$log" | grep -o 'fps=[ 0-9.]*' | tail -1 | tr -dc '0-9.')
  if [ -n "$fps" ] && awk -v f="$fps" 'BEGIN { exit !(f >= 15 && f <= 45) }'; then
    pass "delivered at about 30 fps (ffmpeg: $fps)"
  else
    fail "delivery rate ${fps:-unknown} fps is not about 30"
  fi
  rm -f "$raw"
}

regsvr=regsvr32
echo "=== $arch camera from $dist"
register run "$regsvr" "$dist/$camera.dll"
if run reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve | tr -d '\r' | grep -qiF "$(winpath "$dist/$camera.dll")"; then
  pass "InprocServer32 names the DLL in $dist"
else
  fail "InprocServer32 does not name the DLL in $dist"
fi
list_devices run "$ffmpeg"
list_options run "$ffmpeg"
for fmt in "${formats[@]}"; do capture run "$ffmpeg" "$fmt" "${sizes[0]}" placeholder; done
for size in "${sizes[@]:1}"; do
  for fmt in nv12 yuyv422 bgr24; do capture run "$ffmpeg" "$fmt" "$size" placeholder; done
done

echo "=== $arch camera without its placeholder"
mkdir -p grey
cp "$dist/$camera.dll" grey/
register run "$regsvr" grey/$camera.dll
for fmt in "${formats[@]}"; do capture run "$ffmpeg" "$fmt" "${sizes[0]}"; done
capture run "$ffmpeg" nv12 "${sizes[1]}"

if [ -n "$dist32" ]; then
  echo "=== 32-bit camera beside the 64-bit one"
  for f in "$dist32/$camera.dll" "$ffmpeg32"; do
    [ -f "$f" ] || { echo "missing $f (build the win32 preset too)"; exit 1; }
  done
  register run "$regsvr" "$dist/$camera.dll"
  register run32 'C:\windows\syswow64\regsvr32.exe' "$dist32/$camera.dll"
  # Each architecture's registry view names its own DLL.
  for view in "32 $dist32" "64 $dist"; do
    read -r bits folder <<<"$view"
    if run reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve "/reg:$bits" | tr -d '\r' |
       grep -qiF "$(winpath "$folder/$camera.dll")"; then
      pass "the $bits-bit registry view names the $bits-bit DLL"
    else
      fail "the $bits-bit registry view does not name $folder/$camera.dll"
    fi
  done
  list_devices run32 "$ffmpeg32"
  list_options run32 "$ffmpeg32"
  for size in "${sizes[@]}"; do capture run32 "$ffmpeg32" nv12 "$size" placeholder; done
  list_devices run "$ffmpeg"
  for size in "${sizes[@]}"; do capture run "$ffmpeg" nv12 "$size" placeholder; done
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures end-to-end checks failed"
  exit 1
fi
echo "all end-to-end checks passed"
