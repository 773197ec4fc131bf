#!/usr/bin/env bash
# The cost of one stream with the real camera DLL under Wine: CPU time of the camera's worker per
# delivered frame (placeholder, and a 1280x720 producer scaled to 1920x1080 NV12), the pacing of
# the delivered samples and the latency from the producer's publish to the sample's delivery.
# Builds the win64 and win32 presets' stream_cost (and the DLL in dist/) when needed, then runs
# each for SECONDS per picture source (default 60) in a private prefix under the build tree.
#   bench/stream_cost.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

for preset in win64 win32; do
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target stream_cost -j "$(nproc)" >/dev/null
done
for preset in win64 win32; do
  echo "=== $preset"
  cmake/wine-run "$root/build/$preset/wine-bench" "$preset" "build/$preset/bench/stream_cost.exe" \
    --seconds "$seconds" </dev/null | tr -d '\r'
done
