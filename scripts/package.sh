#!/usr/bin/env bash
# Builds the release binaries for 32-bit and 64-bit Windows and writes, in dist/ (or --out):
#   VostrelanVirtualCamera-<version>.zip          the portable release: x86/ and x64/ (camera DLL,
#       placeholder picture, producer tool; in x64/ also vcam-camera, which installs the Windows 11
#       cameras, and vcam-camera-logon, which makes each user's at sign-in), sdk/ (the feeding
#       library for producers: headers, vcam_feed.dll with its import libraries, static libraries,
#       CMake package), install.cmd, uninstall.cmd, README-Windows.txt, LICENSE.txt
#   VostrelanVirtualCamera-<version>-setup.exe    the setup program (packaging/windows/setup.nsi):
#       installs, registers and upgrades the camera for both architectures, with an uninstaller
#   VostrelanVirtualCamera-<version>-symbols.zip  the debug information of every binary in the zip,
#       which ship stripped; each binary names its file here (.gnu_debuglink), so a debugger that
#       finds x64/VostrelanVirtualCamera.dll.debug beside the DLL shows its functions and lines
# The version is the top-level CMake project() version. Prints the zip's path on its last line.
#
#   scripts/package.sh [--out DIR] [signing options]
#
#   --out DIR                   write the release files to DIR instead of dist/
# Signing (Authenticode, with osslsigncode; every binary of the zip is signed, and the setup program
# with its uninstaller). Each option can
# also be given by the environment variable after it:
#   --sign-cert FILE            the certificate chain, PEM (VCAM_SIGN_CERT) ...
#   --sign-key FILE             ... and its private key, PEM (VCAM_SIGN_KEY); or
#   --sign-pkcs12 FILE          both in one PKCS#12 file (VCAM_SIGN_PKCS12)
#   --sign-password-file FILE   the key's password, read from a file so that it shows in no
#                               process list (VCAM_SIGN_PASSWORD_FILE)
#   --timestamp URL             an RFC 3161 time-stamping service, so that the signatures stay
#                               valid after the certificate expires (VCAM_SIGN_TIMESTAMP_URL)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

product=VostrelanVirtualCamera
placeholder_name=vostrelan_virtual_camera_placeholder.png

# value KEY MANIFEST: one "key=value" line of a build's package manifest.
value() { sed -n "s/^$1=//p" "$2"; }
fail() { echo "package: $*" >&2; exit 1; }

out=$root/dist
sign_cert=${VCAM_SIGN_CERT:-}
sign_key=${VCAM_SIGN_KEY:-}
sign_pkcs12=${VCAM_SIGN_PKCS12:-}
sign_password_file=${VCAM_SIGN_PASSWORD_FILE:-}
timestamp_url=${VCAM_SIGN_TIMESTAMP_URL:-}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$1 needs a value"
  case $1 in
    --out) out=$2 ;;
    --sign-cert) sign_cert=$2 ;;
    --sign-key) sign_key=$2 ;;
    --sign-pkcs12) sign_pkcs12=$2 ;;
    --sign-password-file) sign_password_file=$2 ;;
    --timestamp) timestamp_url=$2 ;;
    *) fail "unknown option $1 (the comment at the top of $0 lists the options)" ;;
  esac
  shift 2
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The signing credentials: none (an unsigned release), a PEM pair, or a PKCS#12 file. They are
# checked here and handed to scripts/lib/sign-binary, which signs each file, by the environment.
signed=
if [ -n "$sign_pkcs12$sign_cert$sign_key" ]; then
  if [ -n "$sign_pkcs12" ]; then
    [ -z "$sign_cert$sign_key" ] || fail "give either --sign-pkcs12 or --sign-cert with --sign-key, not both"
  else
    [ -n "$sign_cert" ] && [ -n "$sign_key" ] || fail "--sign-cert and --sign-key go together"
  fi
  command -v osslsigncode >/dev/null || fail "signing needs osslsigncode: run scripts/bootstrap"
  for file in "$sign_pkcs12" "$sign_cert" "$sign_key" "$sign_password_file"; do
    [ -z "$file" ] || [ -r "$file" ] || fail "cannot read $file"
  done
  absolute() { [ -z "$1" ] || echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
  export VCAM_SIGN_CERT=$(absolute "$sign_cert") VCAM_SIGN_KEY=$(absolute "$sign_key")
  export VCAM_SIGN_PKCS12=$(absolute "$sign_pkcs12") VCAM_SIGN_PASSWORD_FILE=$(absolute "$sign_password_file")
  export VCAM_SIGN_TIMESTAMP_URL=$timestamp_url
  signed=1
elif [ -n "$sign_password_file$timestamp_url" ]; then
  fail "a password or time-stamping service without a certificate to sign with"
fi
# sign FILE: signs the Windows binary in place, when the release is signed at all.
sign() { [ -z "$signed" ] || scripts/lib/sign-binary "$1" || fail "cannot sign $1"; }

declare -A folder_of=([win32]=x86 [win64]=x64)
declare -A tools_of=([win32]=i686-w64-mingw32 [win64]=x86_64-w64-mingw32)

# ---- the release builds ---------------------------------------------------------------------
# Trees of their own beside the presets': the shipped code is compiled with debug information
# (DWARF 4, which winedbg reads as well as gdb) for the symbols archive, with the source tree's
# path taken out so that the same sources give the same binaries wherever they are built. The
# tests do not need it, and their trees stay small and quick without it.
release_tree() { echo "build/release-$1"; }
version=
for preset in win32 win64; do
  echo "=== release build: $preset" >&2
  tree=$(release_tree "$preset")
  flags="-gdwarf-4 -ffile-prefix-map=$root/="
  cmake --preset "$preset" -B "$tree" -DVCAM_TESTS=OFF -DVCAM_DIST_DIR="$root/$tree/dist" \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
  cmake --build "$tree" --target vcam_release >&2
  manifest=$tree/package-manifest.txt
  [ -f "$manifest" ] || fail "$manifest is missing: is packaging/ part of the build?"
  v=$(value version "$manifest")
  [ -z "$version" ] || [ "$v" = "$version" ] || fail "the presets disagree on the version ($version, $v)"
  version=$v
done
[ -n "$version" ] || fail "no version in the build's package manifest"

# The placeholder picture is a source file; exactly one in the repository.
mapfile -t placeholders < <(git ls-files "*/$placeholder_name" "$placeholder_name")
[ ${#placeholders[@]} -eq 1 ] || fail "expected one $placeholder_name in the repository, found ${#placeholders[@]}"

# Same sources, same release: every time stamp in it is the last commit's. objcopy and makensis
# write SOURCE_DATE_EPOCH into the binaries' headers in place of the time they run.
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH=$epoch

stage=build/package/$product-$version
symbols=build/package/$product-$version-symbols
rm -rf "$stage" "$symbols"
mkdir -p "$stage" "$symbols"

# ship PRESET BUILT NAME [FOLDER]: puts the built binary into the stage's folder of that preset
# (or FOLDER, below the stage) under NAME, stripped of its symbols and debug information, which go
# to NAME.debug in the symbols stage; the shipped file names that file with its checksum. Then it
# is signed, if at all.
ship() {
  local preset=$1 built=$2 name=$3 objcopy=${tools_of[$1]}-objcopy
  local folder=${4:-${folder_of[$preset]}}
  mkdir -p "$stage/$folder" "$symbols/$folder"
  "$objcopy" --only-keep-debug "$built" "$symbols/$folder/$name.debug"
  "$objcopy" --strip-all "$built" "$stage/$folder/$name"
  # The link holds the debug file's name without its folder; objcopy reads the file from the
  # current folder to take its checksum.
  (cd "$symbols/$folder" && "$objcopy" --add-gnu-debuglink="$name.debug" "$root/$stage/$folder/$name")
  # Last: any change to the file after signing would break the signature.
  sign "$stage/$folder/$name"
}

for preset in win32 win64; do
  manifest=$(release_tree "$preset")/package-manifest.txt
  dll=$(value dll "$manifest")
  producer=$(value producer "$manifest")
  [ -n "$dll" ] && [ -f "$dll" ] || fail "$preset: the camera DLL was not built (${dll:-no target vostrelan_vcam})"
  [ -n "$producer" ] && [ -f "$producer" ] || fail "$preset: the producer tool was not built (${producer:-no target vcam-producer})"
  ship "$preset" "$dll" "$product.dll"
  ship "$preset" "$producer" vcam-producer.exe
  if [ "$preset" = win64 ]; then
    camera_tool=$(value camera_tool "$manifest")
    [ -n "$camera_tool" ] && [ -f "$camera_tool" ] || fail "win64: vcam-camera was not built (${camera_tool:-no target vcam-camera})"
    ship "$preset" "$camera_tool" vcam-camera.exe
    camera_logon=$(value camera_logon "$manifest")
    [ -n "$camera_logon" ] && [ -f "$camera_logon" ] || fail "win64: vcam-camera-logon was not built (${camera_logon:-no target vcam-camera-logon})"
    ship "$preset" "$camera_logon" vcam-camera-logon.exe
  fi
  cp "${placeholders[0]}" "$stage/${folder_of[$preset]}/$placeholder_name"
done

# Text for Windows users gets Windows line ends; cmd also mis-parses labels in LF-only scripts.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

# ---- sdk/: what producers build against -----------------------------------------------------
# lay_out_sdk DIR: fills DIR, the zip's sdk/ folder, with the feeding library: the public headers,
# vcam_feed.dll of each architecture with its import libraries (mingw, MSVC) and .def file, the
# static libraries, and the CMake package config. Both release builds install into the one tree,
# side by side (sdk/CMakeLists.txt lays it out). The DLLs ship as the other binaries do (stripped,
# their symbols in the symbols zip, signed), the static libraries without their debug information,
# the headers and .def files with Windows line ends.
lay_out_sdk() {
  local dir=$1 preset folder dll library f
  for preset in win32 win64; do
    cmake --install "$(release_tree "$preset")" --prefix "$dir" >/dev/null || fail "$preset: cannot install the SDK"
    folder=${folder_of[$preset]}
    dll=$dir/$folder/bin/vcam_feed.dll
    [ -f "$dll" ] || fail "$preset: the SDK has no vcam_feed.dll"
    mv "$dll" "$dll.built"
    ship "$preset" "$dll.built" vcam_feed.dll "sdk/$folder/bin"
    rm "$dll.built"
    for library in "$dir/$folder"/lib/*.a; do
      "${tools_of[$preset]}-objcopy" --strip-debug "$library" || fail "cannot strip $library"
    done
  done
  [ -f "$dir/include/VostrelanVcam/sdk/vcam_feed.h" ] || fail "the SDK has no vcam_feed.h"
  while read -r f; do crlf "$f" "$f.crlf" && mv "$f.crlf" "$f"; done < <(find "$dir" -name '*.h' -o -name '*.def')
}
lay_out_sdk "$stage/sdk"

# ---- the scripts and texts ------------------------------------------------------------------
# install.cmd names the DLL copies it installs after the version, and looks for a registration
# under the camera's class.
class_id=$(scripts/lib/filter-class-id)
sed "s/@VCAM_VERSION@/$version/g; s/@VCAM_FILTER_CLASS@/$class_id/g" packaging/windows/install.cmd >"$stage/install.cmd.lf"
crlf "$stage/install.cmd.lf" "$stage/install.cmd"
rm "$stage/install.cmd.lf"
crlf packaging/windows/uninstall.cmd "$stage/uninstall.cmd"
crlf packaging/windows/README-Windows.txt "$stage/README-Windows.txt"
crlf LICENSE "$stage/LICENSE.txt"

# ---- the archives ---------------------------------------------------------------------------
# Same sources, same zip (unsigned: a signature holds its time): entries in sorted order, times of
# the last commit, no extra attributes.
# zip_folder FOLDER ZIP: the folder's files, by their paths inside it.
zip_folder() {
  find "$1" -exec touch -h -d "@$epoch" {} +
  rm -f "$2"
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$2")
}
zip_folder "$symbols" "$out/$product-$version-symbols.zip"
zip_path=$out/$product-$version.zip
zip_folder "$stage" "$zip_path"

# ---- the setup program ----------------------------------------------------------------------
# Built from the same staged files.
scripts/lib/make-setup "$stage" "$version" "$out/$product-$version-setup.exe" \
  || fail "cannot build the setup program"
echo "$zip_path"
