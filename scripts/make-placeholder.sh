#!/usr/bin/env bash
# Draws the camera's placeholder picture, the test card shown while no producer publishes frames:
# 1920 x 1080, flat muted colours (they compress to a few kilobytes), the camera's name in the middle.
#   scripts/make-placeholder.sh [output.png]
# The result is committed as camera/resources/vostrelan_virtual_camera_placeholder.png; rerun this
# after changing the design. Needs ImageMagick's convert (scripts/bootstrap installs it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/camera/resources/vostrelan_virtual_camera_placeholder.png}

# DejaVu Sans when it is installed, ImageMagick's default font otherwise.
font=()
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf; do
  if [ -f "$f" ]; then font=(-font "$f"); break; fi
done

# Six muted bars across the lower third under a calm slate panel, a frame round it all.
bars=()
colours=('#8a8a84' '#8f8a5c' '#5c8a8a' '#5c8a5f' '#8a5c86' '#5c608a')
for i in "${!colours[@]}"; do
  x=$((240 + 240 * i))
  bars+=(-fill "${colours[$i]}" -draw "rectangle $x,700 $((x + 239)),819")
done

convert -size 1920x1080 'xc:#27303a' \
  -fill none -stroke '#4a5664' -strokewidth 6 -draw 'roundrectangle 120,90 1799,989 40,40' \
  -stroke none \
  -fill '#313c48' -draw 'roundrectangle 240,250 1679,660 24,24' \
  "${bars[@]}" \
  -fill '#1d242c' -draw 'rectangle 240,820 1679,869' \
  -fill '#dfe4ea' "${font[@]}" -pointsize 104 -gravity center -annotate +0-120 'VostrelanVirtualCamera' \
  -fill '#9aa6b4' -pointsize 44 -annotate +0+10 'waiting for a video source' \
  -gravity none -type TrueColor -depth 8 -strip -define png:compression-level=9 "PNG24:$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
