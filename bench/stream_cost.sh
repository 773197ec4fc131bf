#!/usr/bin/env bash
# The cost of one stream with the real camera DLL under Wine, in the DirectShow camera and (64-bit)
# the Media Foundation one: CPU time of the camera's threads per delivered frame (placeholder, and a
# 1280x720 producer scaled to 1920x1080 NV12), the pacing of the delivered samples, the latency
# from the producer's publish to the sample's delivery, and the same latency with the producer
# started at several phases against the camera's deliveries.
# Builds the win64 and win32 presets' stream_cost (and the DLL in dist/) when needed, then runs
# each for SECONDS per picture source and phase (default 60) in a private prefix under the build
# tree. VCAM_STREAM_COST_DIST=DIR measures the DLLs of DIR/x64 and DIR/x86 instead of dist/ (an
# earlier build kept for a comparison in the same session). Further arguments go to stream_cost
# (e.g. --load 8, --publish signal, --camera directshow).
#   bench/stream_cost.sh [SECONDS [ARGUMENTS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
[ $# -gt 0 ] && shift
dist=${VCAM_STREAM_COST_DIST:-}

for preset in win64 win32; do
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target stream_cost -j 4 >/dev/null
done
for preset in win64 win32; do
  echo "=== $preset"
  dll=()
  if [ -n "$dist" ]; then
    arch=$([ "$preset" = win64 ] && echo x64 || echo x86)
    folder=$(cd "$dist" && pwd)
    dll=(--dll "Z:${folder//\//\\}\\$arch\\VostrelanVirtualCamera.dll")
  fi
  cmake/wine-run "$root/build/$preset/wine-bench" "$preset" "build/$preset/bench/stream_cost.exe" \
    --seconds "$seconds" "${dll[@]}" "$@" </dev/null | tr -d '\r'
done
