#!/usr/bin/env bash
# Builds the release binaries for 32-bit and 64-bit Windows and writes the release zip
#   dist/VostrelanVirtualCamera-<version>.zip
# holding x86/ and x64/ (camera DLL, placeholder picture, producer tool; in x64/ also vcam-camera,
# which installs the Windows 11 camera), sdk/ (the C headers and
# sources for producers), install.cmd, uninstall.cmd, README-Windows.txt and LICENSE.txt. The
# version is the top-level CMake project() version. Prints the zip's path on its last line.
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

product=VostrelanVirtualCamera
placeholder_name=vostrelan_virtual_camera_placeholder.png

# value KEY MANIFEST: one "key=value" line of a build's package manifest.
value() { sed -n "s/^$1=//p" "$2"; }
fail() { echo "package: $*" >&2; exit 1; }

declare -A folder_of=([win32]=x86 [win64]=x64)
version=
for preset in win32 win64; do
  echo "=== release build: $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target vcam_release >&2
  manifest=build/$preset/package-manifest.txt
  [ -f "$manifest" ] || fail "$manifest is missing: is packaging/ part of the build?"
  v=$(value version "$manifest")
  [ -z "$version" ] || [ "$v" = "$version" ] || fail "the presets disagree on the version ($version, $v)"
  version=$v
done
[ -n "$version" ] || fail "no version in the build's package manifest"

# The placeholder picture is a source file; exactly one in the repository.
mapfile -t placeholders < <(git ls-files "*/$placeholder_name" "$placeholder_name")
[ ${#placeholders[@]} -eq 1 ] || fail "expected one $placeholder_name in the repository, found ${#placeholders[@]}"

stage=build/package/$product-$version
rm -rf "$stage"
mkdir -p "$stage"

for preset in win32 win64; do
  manifest=build/$preset/package-manifest.txt
  dir=$stage/${folder_of[$preset]}
  mkdir -p "$dir"
  dll=$(value dll "$manifest")
  producer=$(value producer "$manifest")
  [ -n "$dll" ] && [ -f "$dll" ] || fail "$preset: the camera DLL was not built (${dll:-no target vostrelan_vcam})"
  [ -n "$producer" ] && [ -f "$producer" ] || fail "$preset: the producer tool was not built (${producer:-no target vcam-producer})"
  cp "$dll" "$dir/$product.dll"
  cp "$producer" "$dir/"
  if [ "$preset" = win64 ]; then
    camera_tool=$(value camera_tool "$manifest")
    [ -n "$camera_tool" ] && [ -f "$camera_tool" ] || fail "win64: vcam-camera was not built (${camera_tool:-no target vcam-camera})"
    cp "$camera_tool" "$dir/"
  fi
  cp "${placeholders[0]}" "$dir/$placeholder_name"
done

# The producer SDK: the feed's format and the C feeding library, as sources.
# Each file keeps its path below sdk/ (the library's trust rules are in sdk/trust/, and the sources
# include one another by those paths).
mkdir -p "$stage/sdk"
mapfile -t sdk_files < <(git ls-files 'sdk/*.h' 'sdk/*.c')
[ ${#sdk_files[@]} -gt 0 ] || fail "no headers in sdk/"
for f in "${sdk_files[@]}"; do
  mkdir -p "$stage/$(dirname "$f")"
  cp "$f" "$stage/$f"
done

# Text for Windows users gets Windows line ends; cmd also mis-parses labels in LF-only scripts.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
# install.cmd names the DLL copies it installs after the version.
sed "s/@VCAM_VERSION@/$version/g" packaging/windows/install.cmd >"$stage/install.cmd.lf"
crlf "$stage/install.cmd.lf" "$stage/install.cmd"
rm "$stage/install.cmd.lf"
crlf packaging/windows/uninstall.cmd "$stage/uninstall.cmd"
crlf packaging/windows/README-Windows.txt "$stage/README-Windows.txt"
crlf LICENSE "$stage/LICENSE.txt"
for f in "${sdk_files[@]}"; do crlf "$stage/$f" "$stage/$f.crlf" && mv "$stage/$f.crlf" "$stage/$f"; done

# Same sources, same zip: entries in sorted order, times of the last commit, no extra attributes.
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
find "$stage" -exec touch -h -d "@$epoch" {} +
mkdir -p dist
zip_path=$root/dist/$product-$version.zip
rm -f "$zip_path"
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$zip_path")
echo "$zip_path"
