#!/usr/bin/env bash
# Tests the release: runs scripts/package.sh with a throwaway signing certificate, checks the zip's
# contents and that its binaries ship stripped and signed, their debug information in the symbols
# archive beside it, then installs and
# uninstalls it with its own install.cmd / uninstall.cmd under Wine in a fresh 64-bit prefix and
# checks that the camera is installed into Program Files and registered from there alone, that
# the Windows 11 step is skipped with a note where Wine cannot have it and handled as Windows 11
# would answer (a stand-in for vcam-camera.exe), that
# 32-bit and 64-bit ffmpeg list and capture it for both architectures, that an upgrade works while
# running captures hold the DLLs, and that uninstalling removes it all. Exits non-zero on the
# first failure.
#   scripts/test-package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib/wine-prefix.sh

product=VostrelanVirtualCamera
work=$root/build/package-test
fail() { echo "test-package: FAILED: $*" >&2; exit 1; }
pass() { echo "test-package: ok: $*"; }

for exe in .cache/ffmpeg/win32/ffmpeg.exe .cache/ffmpeg/win64/ffmpeg.exe; do
  [ -x "$exe" ] || fail "$exe is missing: run scripts/bootstrap"
done

# ---- the zip --------------------------------------------------------------------------------
# The release is signed as a real one would be, with a certificate made for this run alone: a
# throwaway authority and a code-signing certificate it issued, kept in the build tree and never
# anywhere else. The release goes to a folder of the test's own, so dist/ keeps no package signed
# with it.
signing=$root/build/package-test-signing
rm -rf "$signing"
mkdir -p "$signing"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$product throwaway test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$signing/authority.key" -out "$signing/authority.pem" 2>/dev/null \
  && openssl req -newkey rsa:2048 -nodes -subj "/CN=$product throwaway test signer" \
    -keyout "$signing/signer.key" -out "$signing/signer.csr" 2>/dev/null \
  && printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$signing/signer.ext" \
  && openssl x509 -req -days 2 -in "$signing/signer.csr" -CA "$signing/authority.pem" \
    -CAkey "$signing/authority.key" -CAcreateserial -extfile "$signing/signer.ext" -out "$signing/signer.pem" 2>/dev/null \
  || fail "cannot make the throwaway signing certificate"
release=$root/build/package-test-dist
rm -rf "$release"
zip=$(scripts/package.sh --out "$release" --sign-cert "$signing/signer.pem" --sign-key "$signing/signer.key" | tail -n 1)
version=$(sed -n 's/^project(VostrelanVirtualCamera VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$zip" = "$release/$product-$version.zip" ] || fail "package.sh wrote '$zip', expected $release/$product-$version.zip"
[ -f "$zip" ] || fail "$zip does not exist"

expected=(install.cmd uninstall.cmd README-Windows.txt LICENSE.txt)
for arch in x86 x64; do
  expected+=("$arch/$product.dll" "$arch/vostrelan_virtual_camera_placeholder.png" "$arch/vcam-producer.exe")
done
expected+=(x64/vcam-camera.exe x64/vcam-camera-logon.exe)
# sdk/ has a block of its own below.
diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) <(unzip -Z1 "$zip" | grep -v '^sdk/' | LC_ALL=C sort) \
  || fail "the zip's contents differ from the list above (< expected, > in the zip)"
unzip -p "$zip" install.cmd | tr -d '\r' | grep -x "set \"version=$version\"" >/dev/null \
  || fail "install.cmd does not name the DLL copies it installs after version $version"
unzip -p "$zip" install.cmd | tr -d '\r' | grep -x "set \"class_id=$(scripts/lib/filter-class-id)\"" >/dev/null \
  || fail "install.cmd does not name the camera's class"
pass "zip contents (${#expected[@]} files)"

# The binaries ship stripped and signed; their debug information is in the symbols archive.
symbols_zip=$release/$product-$version-symbols.zip
cmake -DZIP="$zip" -DSYMBOLS="$symbols_zip" -DCA="$signing/authority.pem" -DWORK="$root/build/package-check" \
  -P tests/packaging/CheckRelease.cmake || fail "the release's binaries or their symbols archive (above)"
pass "the binaries are stripped and signed, and the symbols archive holds their debug information"

# The most common fault of a virtual camera package: a DLL of the wrong architecture in a folder.
declare -A pe_format=([x86]=pei-i386 [x64]=pei-x86-64)
for arch in x86 x64; do
  for file in "$product.dll" vcam-producer.exe; do
    format=$(unzip -p "$zip" "$arch/$file" >"$work.probe" && x86_64-w64-mingw32-objdump -f "$work.probe" \
             | sed -n 's/.*file format \(.*\)/\1/p')
    [ "$format" = "${pe_format[$arch]}" ] || fail "$arch/$file is $format, expected ${pe_format[$arch]}"
  done
done
format=$(unzip -p "$zip" x64/vcam-camera.exe >"$work.probe" && x86_64-w64-mingw32-objdump -f "$work.probe" \
         | sed -n 's/.*file format \(.*\)/\1/p')
[ "$format" = pei-x86-64 ] || fail "x64/vcam-camera.exe is $format, expected pei-x86-64"
rm -f "$work.probe"
pass "x86 binaries are 32-bit, x64 binaries are 64-bit"

for text in install.cmd uninstall.cmd README-Windows.txt LICENSE.txt; do
  lines=$(unzip -p "$zip" "$text" | wc -l)
  crlf=$(unzip -p "$zip" "$text" | grep -c $'\r$' || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text: $crlf of $lines lines end in CR LF"
done
pass "Windows line ends in the scripts and texts"

# ---- sdk/: the feeding library for producers -------------------------------------------------
# What it holds, the architecture of its DLLs, and, unzipped alone, what a producer's developer
# does with it (tests/sdk_package/ZipSdkTest.cmake): a consumer project built with find_package for
# each architecture, static and DLL, whose four input formats reach the zip's camera as ffmpeg
# captures it, and the README's producer snippet, whose paced loop reports its rate.
sdk_expected=()
for header in vcam_feed.h vcam_feed_api.h vcam_feed_format.h vcam_feed_layout.h vcam_frame_layout.h; do
  sdk_expected+=("sdk/include/VostrelanVcam/sdk/$header")
done
sdk_expected+=(sdk/lib/cmake/VostrelanVcamFeed/VostrelanVcamFeedConfig.cmake
               sdk/lib/cmake/VostrelanVcamFeed/VostrelanVcamFeedConfigVersion.cmake)
for arch in x86 x64; do
  sdk_expected+=("sdk/$arch/bin/vcam_feed.dll")
  for lib in libvcam_feed.a libvcam_feed.dll.a libvcam_feed_layout.a vcam_feed.lib vcam_feed.def; do
    sdk_expected+=("sdk/$arch/lib/$lib")
  done
  for config in VostrelanVcamFeedTargets.cmake VostrelanVcamFeedTargets-release.cmake VostrelanVcamFeedConfigVersion.cmake; do
    sdk_expected+=("sdk/lib/cmake/VostrelanVcamFeed/$arch/$config")
  done
  format=$(unzip -p "$zip" "sdk/$arch/bin/vcam_feed.dll" >"$work.probe" && x86_64-w64-mingw32-objdump -f "$work.probe" \
           | sed -n 's/.*file format \(.*\)/\1/p')
  [ "$format" = "${pe_format[$arch]}" ] || fail "sdk/$arch/bin/vcam_feed.dll is $format, expected ${pe_format[$arch]}"
done
rm -f "$work.probe"
diff <(printf '%s\n' "${sdk_expected[@]}" | LC_ALL=C sort) <(unzip -Z1 "$zip" | grep '^sdk/.*[^/]$' | LC_ALL=C sort) \
  || fail "the zip's sdk/ differs from the list above (< expected, > in the zip)"
cmake -DZIP="$zip" -DSOURCE="$root" -DWORK="$root/build/package-test-sdk" -P tests/sdk_package/ZipSdkTest.cmake \
  || fail "the zip's sdk/ does not build producers that feed the camera"
pass "sdk/: producers built from it with find_package, 32- and 64-bit, static and DLL, feed the camera every format"
# ---- end of sdk/ -------------------------------------------------------------------------------

# ---- install and uninstall under Wine -------------------------------------------------------
rm -rf "$work"
mkdir -p "$work"
# A folder name with blanks and parentheses, like "Program Files (x86)".
folder="$work/Vostrelan Camera (test)"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"

wine32=wine
wine64=$(WINEARCH=win64 wine_loader)

# Wine has no fltmc, which install.cmd asks for administrator rights (on Windows it answers only
# an elevated administrator). The stand-in ends with VCAM_TEST_FLTMC_EXIT, 0 when that is unset.
cat >"$work/fltmc.c" <<'EOF'
#include <stdlib.h>
int main(void) { const char* code = getenv("VCAM_TEST_FLTMC_EXIT"); return code ? atoi(code) : 0; }
EOF

# use_prefix ARCH [NAME]: switches to a fresh prefix of that architecture (named prefix-NAME, by
# default prefix-ARCH) with a wineserver that stays up. The prefixes take about 2 GB: they go once
# every check has passed, and stay for a look after a failure.
servers=()
passed=
stop_servers() {
  for p in "${servers[@]}"; do WINEPREFIX=$p wine_server_stop; done
  if [ -n "$passed" ]; then rm -rf "${servers[@]}"; fi
}
trap stop_servers EXIT
use_prefix() {
  wine_prefix_env "$work/prefix-${2:-$1}" "$1"
  # (A failure here would otherwise end the script with Wine's exit code and no word.)
  wine_prefix_create || fail "creating the prefix $WINEPREFIX failed with exit code $?"
  wine_server_start || fail "starting the wineserver of $WINEPREFIX failed with exit code $?"
  servers+=("$WINEPREFIX")
  local compiler=i686-w64-mingw32-gcc
  [ "$1" = win64 ] && compiler=x86_64-w64-mingw32-gcc
  "$compiler" -O2 -s -o "$WINEPREFIX/drive_c/windows/system32/fltmc.exe" "$work/fltmc.c"
  [ "$1" = win32 ] || [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || fail "$WINEPREFIX is not a 64-bit prefix"
}
use_prefix win64

# run_script LOADER SCRIPT [ARGS]: runs the script by its full Windows path from another folder
# (so it must find its files through its own location), output in $work/out.txt, gives its code.
# The scripts come from $package (the extracted zip unless a test says otherwise).
package=$folder
run_script() {
  local loader=$1 script=$2
  shift 2
  # Wine's cmd /c does not take a quoted path with blanks as Windows' does; "call" does.
  (cd "$work" && "$loader" cmd /c call "$(winepath -w "$package")\\$script" "$@" </dev/null >"$work/out.txt" 2>&1)
}
script_code() { run_script "$@" && echo 0 || echo $?; }

# wine_for ARCH (win32/x86 or win64/x64): the loader for a program of that architecture.
wine_for() { case $1 in win64 | x64) echo "$wine64" ;; *) echo "$wine32" ;; esac; }
# run_ffmpeg ARCH ARGS...: that architecture's ffmpeg, its output in $work/ffmpeg.txt.
run_ffmpeg() { "$(wine_for "$1")" ".cache/ffmpeg/$1/ffmpeg.exe" -hide_banner "${@:2}" </dev/null >"$work/ffmpeg.txt" 2>&1; }
# capture ARCH FILE: one frame from the camera, as delivered, through that architecture's ffmpeg.
capture() { run_ffmpeg "$1" -f dshow -i "video=$product" -frames:v 1 -f rawvideo -y "$(winepath -w "$2")"; }

# listed_by ARCH: does that architecture's ffmpeg list the camera among the DirectShow devices?
listed_by() {
  # ffmpeg ends with 1 after listing; only its output counts.
  run_ffmpeg "$1" -list_devices true -f dshow -i dummy || true
  # (grep reads to the end: with -q, tr could die of a broken pipe and fail the pipeline.)
  tr -d '\r' <"$work/ffmpeg.txt" | grep -F "\"$product\"" >/dev/null
}
# expect_listed / expect_unlisted WHEN [ARCH...]: by the ffmpeg of each (default both).
expect_listed() {
  local when=$1 arch
  shift
  for arch in ${@:-win32 win64}; do
    listed_by "$arch" || fail "$when: $arch ffmpeg does not list $product"
  done
}
expect_unlisted() {
  local when=$1 arch
  shift
  for arch in ${@:-win32 win64}; do
    ! listed_by "$arch" || fail "$when: $arch ffmpeg still lists $product"
  done
}
# registry_mentions VIEW: lines naming the camera in the 64-bit or 32-bit view of the machine's
# software (HKLM\Software): its class keys (under Classes, where HKCR writes go), the users'
# cameras' classes and their list, the sign-in entry and its filter mapper entry.
registry_mentions() {
  "$wine64" reg export 'HKLM\Software' "$(winepath -w "$work/software$1.reg")" "/reg:$1" /y \
    >/dev/null 2>&1 || fail "reg export of the $1-bit software keys failed"
  iconv -f UTF-16LE -t UTF-8 "$work/software$1.reg" | grep -ci "$product" || true
}
expect_registry_clean() {
  for view in 64 32; do
    mentions=$(registry_mentions $view)
    [ "$mentions" = 0 ] || fail "$1: the $view-bit registry still mentions $product $mentions times"
  done
}

expect_unlisted "a fresh prefix"
expect_registry_clean "a fresh prefix"

# Not an administrator: refused with a clear message, nothing registered.
# Where install.cmd puts the camera: the 64-bit Program Files, which only administrators may change.
installed_in() { echo "$WINEPREFIX/drive_c/Program Files/$product"; }
code=$(VCAM_TEST_FLTMC_EXIT=5 script_code "$wine64" install.cmd)
[ "$code" != 0 ] || fail "install.cmd succeeded without administrator rights"
grep -q "needs administrator rights" "$work/out.txt" || fail "no administrator message: $(cat "$work/out.txt")"
expect_unlisted "a refused install"
[ ! -e "$(installed_in)" ] || fail "a refused install copied files into $(installed_in)"
pass "install.cmd refuses without administrator rights"

# Install from a 32-bit cmd (as a 32-bit launcher on 64-bit Windows would), uninstall from a
# 64-bit one: the scripts must reach the native regsvr32 and Program Files either way.
installed=$(installed_in)
code=$(script_code "$wine32" install.cmd)
[ "$code" = 0 ] || fail "install.cmd gave $code: $(cat "$work/out.txt")"
grep -q "Registered the 64-bit camera" "$work/out.txt" && grep -q "Registered the 32-bit camera" "$work/out.txt" \
  || fail "install.cmd did not report both registrations: $(cat "$work/out.txt")"
# Wine is no Windows 11: the real vcam-camera.exe says so, and the install goes on without it.
grep -q "needs Windows 11 (build 22000 or later)" "$work/out.txt" \
  && grep -q "Note: no Windows 11 camera on this Windows" "$work/out.txt" \
  || fail "install.cmd did not note that this Windows has no Windows 11 camera: $(cat "$work/out.txt")"
for arch in x86 x64; do
  for file in "$product-$version.dll" vostrelan_virtual_camera_placeholder.png vcam-producer.exe; do
    [ -f "$installed/$arch/$file" ] || fail "install.cmd did not install $arch/$file in $installed"
  done
done
[ -f "$installed/x64/vcam-camera.exe" ] || fail "install.cmd did not install x64/vcam-camera.exe in $installed"
expect_listed "after install.cmd"

# registered_dll VIEW: the DLL the class keys of that registry view name, as a Windows path.
registered_dll() {
  "$wine64" reg query "HKLM\\Software\\Classes\\CLSID\\$class_id\\InprocServer32" /ve "/reg:$1" 2>/dev/null \
    | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
}
class_id=$(scripts/lib/filter-class-id) || fail "no class identifier"
# expect_registered_from VERSION WHEN: both views name the DLL copies of that version installed in
# Program Files, and nothing in the registry names a folder under $work, where the packages are
# extracted (as a .reg file writes it, with doubled backslashes).
packages_in_registry=$(winepath -w "$work" | sed 's/\\/\\\\/g')
expect_registered_from() {
  for pair in 64:x64 32:x86; do
    view=${pair%%:*} arch=${pair##*:}
    dll=$(registered_dll "$view")
    expected="C:\\Program Files\\$product\\$arch\\$product-$1.dll"
    [ "$dll" = "$expected" ] || fail "$2: the $view-bit camera is registered as '$dll', expected '$expected'"
    "$wine64" reg export 'HKLM\Software\Classes' "$(winepath -w "$work/classes$view.reg")" "/reg:$view" /y \
      >/dev/null 2>&1 || fail "reg export of the $view-bit classes failed"
    ! iconv -f UTF-16LE -t UTF-8 "$work/classes$view.reg" | grep -iF "$packages_in_registry" >/dev/null \
      || fail "$2: the $view-bit registry names a folder a package was extracted to"
  done
}
expect_registered_from "$version" "after install.cmd"
pass "install.cmd installs into Program Files and registers the camera from there for both architectures"

# Nothing is loaded from the extracted folder: with it gone, listing, capturing, the settings file
# and the producers all work from the installed folder. No producer runs, so the frame is the
# placeholder picture from beside the installed DLL: not the uniform grey the camera shows without it.
mv "$folder" "$folder.away"
for arch in win32 win64; do
  frame=$work/frame-$arch.nv12
  capture "$arch" "$frame" || fail "$arch ffmpeg cannot capture from the installed camera: $(tail -n 5 "$work/ffmpeg.txt")"
  size=$(stat -c %s "$frame")
  [ "$size" = $((1920 * 1080 * 3 / 2)) ] || fail "$arch capture: $size bytes, expected one 1920 x 1080 NV12 frame"
  [ "$(tr -d '\177' <"$frame" | wc -c)" -gt 0 ] || fail "$arch capture is plain grey: no placeholder beside the DLL"
done
pass "32-bit and 64-bit ffmpeg capture the placeholder from the installed camera, without the extracted folder"

# Each architecture reads the settings file beside its own installed DLL, as README-Windows.txt tells.
printf '640-480-333333' >"$installed/x86/$product.txt"
for expectation in win32:$((640 * 480 * 3 / 2)) win64:$((1920 * 1080 * 3 / 2)); do
  arch=${expectation%%:*} bytes=${expectation##*:}
  capture "$arch" "$work/sized.nv12" || fail "$arch ffmpeg cannot capture with a settings file: $(tail -n 5 "$work/ffmpeg.txt")"
  size=$(stat -c %s "$work/sized.nv12")
  [ "$size" = "$bytes" ] || fail "$arch capture with 640-480-333333 in x86: $size bytes, expected $bytes"
done
rm "$installed/x86/$product.txt"
pass "the settings file beside the installed 32-bit DLL sets the 32-bit camera alone"

# The installed producer of one architecture feeds the camera of the other: a producer that runs
# when the camera is created gives it its size.
for pair in x86:win64 x64:win32; do
  producer_arch=${pair%%:*} client=${pair##*:}
  "$(wine_for "$producer_arch")" "$installed/$producer_arch/vcam-producer.exe" --size 640x480 --seconds 30 --quiet \
    </dev/null >"$work/producer.txt" 2>&1 &
  producer_pid=$!
  frame=$work/fed-$client.nv12
  captured=
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    sleep 1
    capture "$client" "$frame" || continue
    [ "$(stat -c %s "$frame")" = $((640 * 480 * 3 / 2)) ] && { captured=1; break; }
  done
  kill "$producer_pid" 2>/dev/null || true
  wait "$producer_pid" 2>/dev/null || true
  [ -n "$captured" ] || fail "$client ffmpeg got no 640 x 480 frame from the $producer_arch producer: $(tail -n 3 "$work/ffmpeg.txt")"
done
pass "the installed producers feed the installed camera across architectures"
mv "$folder.away" "$folder"

# An upgrade while applications run the camera: a 32-bit and a 64-bit capture keep both installed
# DLLs loaded, and the installed 64-bit producer runs, which Windows does not let anybody
# overwrite or delete. The next version (here the same package with another version and other
# DLL and producer bytes) goes in beside them and is registered, the producer's new program takes
# its name; the captures run on to their end; new captures get the new version; and once nothing
# uses the old copies any more, the next install deletes them.
upgrade=$work/upgrade
next_version=$version.1
rm -rf "$upgrade"
cp -r "$folder" "$upgrade"
sed -i "s/^set \"version=$version\"/set \"version=$next_version\"/" "$upgrade/install.cmd"
grep -q "^set \"version=$next_version\"" "$upgrade/install.cmd" || fail "cannot make the next version's install.cmd"
for arch in x86 x64; do
  printf 'next' >>"$upgrade/$arch/$product.dll"
  printf 'next' >>"$upgrade/$arch/vcam-producer.exe"
done
"$wine64" "$installed/x64/vcam-producer.exe" --size 320x240 --seconds 60 --quiet </dev/null >"$work/producer.txt" 2>&1 &
running_producer=$!
# hold_camera SECONDS ARCH...: starts a capture of that length for each architecture, which keeps
# its DLL loaded, and returns once each delivers frames; their pids are in holders.
hold_camera() {
  local seconds=$1 arch
  shift
  holders=()
  for arch in "$@"; do
    "$(wine_for "$arch")" ".cache/ffmpeg/$arch/ffmpeg.exe" -hide_banner -f dshow -i "video=$product" -t "$seconds" \
      -f null - </dev/null >"$work/holder-$arch.txt" 2>&1 &
    holders+=($!)
  done
  for arch in "$@"; do
    for attempt in $(seq 1 100); do
      tr '\r' '\n' <"$work/holder-$arch.txt" | grep "^frame=" >/dev/null && break
      sleep 0.2
    done
    tr '\r' '\n' <"$work/holder-$arch.txt" | grep "^frame=" >/dev/null || fail "the $arch capture that holds the DLL does not run"
  done
}
hold_camera 12 win32 win64
package=$upgrade
code=$(script_code "$wine64" install.cmd /quiet)
[ "$code" = 0 ] || fail "install.cmd of the next version gave $code while the camera is in use: $(cat "$work/out.txt")"
grep -q "stay in use by running applications" "$work/out.txt" || fail "the upgrade does not say that old copies stay: $(cat "$work/out.txt")"
expect_registered_from "$next_version" "after an upgrade while the camera is in use"
for arch in x86 x64; do
  [ -f "$installed/$arch/$product-$version.dll" ] || fail "the upgrade deleted the $arch DLL in use"
  cmp -s "$installed/$arch/vcam-producer.exe" "$upgrade/$arch/vcam-producer.exe" \
    || fail "the upgrade did not install the next $arch vcam-producer.exe"
done
[ -f "$installed/x64/vcam-producer.exe.old1" ] || fail "the running producer's program was not put aside"
kill -0 "$running_producer" 2>/dev/null || fail "the producer did not survive the upgrade: $(cat "$work/producer.txt")"
kill "$running_producer" 2>/dev/null || true
wait "$running_producer" 2>/dev/null || true
for i in 0 1; do
  wait "${holders[$i]}" || fail "a capture that held the DLL through the upgrade failed: $(tail -n 3 "$work/holder-win$((32 + 32 * i)).txt")"
done
for arch in win32 win64; do
  capture "$arch" "$work/upgraded.nv12" || fail "$arch ffmpeg cannot capture after the upgrade: $(tail -n 5 "$work/ffmpeg.txt")"
done
# Options set with the installed command stay through an upgrade and go with the uninstall.
options=$WINEPREFIX/drive_c/ProgramData/$product
"$wine64" "$installed/x64/vcam-camera.exe" --set aspect=fit </dev/null >"$work/out.txt" 2>&1 \
  || fail "vcam-camera --set failed: $(cat "$work/out.txt")"
[ -f "$options/options.txt" ] || fail "vcam-camera --set wrote no $options/options.txt"

code=$(script_code "$wine64" install.cmd /quiet)
[ "$code" = 0 ] || fail "installing the next version again gave $code: $(cat "$work/out.txt")"
[ -f "$options/options.txt" ] || fail "installing again did not keep the options"
for arch in x86 x64; do
  [ ! -e "$installed/$arch/$product-$version.dll" ] || fail "the old $arch copy is left after nothing uses it"
done
[ ! -e "$installed/x64/vcam-producer.exe.old1" ] || fail "the old producer program is left after it ended"
pass "an upgrade over DLLs that running captures hold registers the new copy and later deletes the old"

# Uninstalling while a capture holds the 64-bit DLL: the camera is gone at once, the files in use
# stay until the capture ends, and uninstalling again deletes them.
hold_camera 6 win64
code=$(script_code "$wine64" uninstall.cmd)
[ "$code" = 0 ] || fail "uninstall.cmd gave $code: $(cat "$work/out.txt")"
grep -q "Running applications still use files" "$work/out.txt" || fail "uninstall.cmd does not say that files are in use: $(cat "$work/out.txt")"
expect_unlisted "after uninstall.cmd"
expect_registry_clean "after uninstall.cmd"
wait "${holders[0]}" || fail "the capture that held the DLL through uninstall.cmd failed: $(tail -n 3 "$work/holder-win64.txt")"
code=$(script_code "$wine64" uninstall.cmd)
[ "$code" = 0 ] || fail "uninstall.cmd once nothing uses the camera gave $code: $(cat "$work/out.txt")"
[ ! -e "$installed" ] || fail "uninstall.cmd left $installed"
[ ! -e "$options" ] || fail "uninstall.cmd left the options in $options"
pass "uninstall.cmd removes every registration at once, the options, and the installed folder once nothing uses it"
package=$folder

# The Windows 11 step as Windows 11 would answer it. Wine has no virtual cameras, so a stand-in for
# vcam-camera.exe notes its arguments and ends with VCAM_TEST_CAMERA_EXIT.
standin=$work/standin
rm -rf "$standin"
cp -r "$folder" "$standin"
cat >"$work/camera-standin.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  const char* log = getenv("VCAM_TEST_CAMERA_LOG");
  FILE* file = log ? fopen(log, "a") : NULL;
  if (file) {
    for (int i = 1; i < argc; ++i) fprintf(file, "%s%s", i > 1 ? " " : "", argv[i]);
    fputc('\n', file);
    fclose(file);
  }
  const char* code = getenv("VCAM_TEST_CAMERA_EXIT");
  return code ? atoi(code) : 0;
}
EOF
x86_64-w64-mingw32-gcc -O2 -s -o "$standin/x64/vcam-camera.exe" "$work/camera-standin.c"
camera_log=$work/camera-calls.txt
camera_log_windows=$(winepath -w "$camera_log")
camera_calls() { tr -d '\r' <"$camera_log" | paste -sd ' '; }
# standin_script EXIT SCRIPT [ARGS]: runs the script with the stand-in ending with EXIT; gives its code.
standin_script() {
  local exit_code=$1
  shift
  VCAM_TEST_CAMERA_LOG=$camera_log_windows VCAM_TEST_CAMERA_EXIT=$exit_code script_code "$wine64" "$@"
}
package=$standin
rm -f "$camera_log"
code=$(standin_script 0 install.cmd /quiet)
[ "$code" = 0 ] || fail "install.cmd gave $code where vcam-camera --setup succeeds: $(cat "$work/out.txt")"
[ "$(camera_calls)" = "--setup" ] || fail "install.cmd ran vcam-camera as '$(camera_calls)', expected --setup"
! grep -q "Note:" "$work/out.txt" || fail "install.cmd noted something where the Windows 11 step succeeds: $(cat "$work/out.txt")"
code=$(standin_script 5 install.cmd /quiet)
[ "$code" != 0 ] || fail "install.cmd succeeded though vcam-camera --setup failed"
grep -q "FAILED to install the Windows 11 camera: .*vcam-camera.exe\" --setup exited with code 5 (the 64-bit DLL did not register the camera's class)" \
  "$work/out.txt" && grep -q "installed for DirectShow applications, but not as a Windows 11 camera" "$work/out.txt" \
  || fail "a failed Windows 11 step is not reported exactly: $(cat "$work/out.txt")"
expect_listed "after a failed Windows 11 step"
rm -f "$camera_log"
code=$(standin_script 1 uninstall.cmd /quiet)
[ "$code" != 0 ] || fail "uninstall.cmd succeeded though vcam-camera --teardown failed"
grep -q "FAILED to remove the Windows 11 camera: .* exited with code 1 (a system call failed)" "$work/out.txt" \
  || fail "a failed removal is not reported exactly: $(cat "$work/out.txt")"
[ -f "$(installed_in)/x64/vcam-camera.exe" ] || fail "uninstall.cmd deleted the files though the Windows 11 camera stays"
code=$(standin_script 0 uninstall.cmd /quiet)
[ "$code" = 0 ] || fail "uninstall.cmd gave $code where vcam-camera --teardown succeeds: $(cat "$work/out.txt")"
[ "$(camera_calls)" = "--teardown --teardown" ] || fail "uninstall.cmd ran vcam-camera as '$(camera_calls)', expected --teardown twice"
expect_unlisted "after uninstall.cmd with the Windows 11 step"
[ ! -e "$(installed_in)" ] || fail "uninstall.cmd left $(installed_in)"
package=$folder
pass "install.cmd and uninstall.cmd run vcam-camera and report its failures exactly"

# uninstall.cmd runs as administrator from a folder its user can write: it must run nothing from
# there. With the installed x86 DLL copies and vcam-camera.exe gone, it neither unregisters with
# the package's DLL nor runs the package's vcam-camera.exe (the stand-in, which would log a call),
# and says what it cannot do.
code=$(script_code "$wine64" install.cmd /quiet)
[ "$code" = 0 ] || fail "install.cmd gave $code: $(cat "$work/out.txt")"
rm "$(installed_in)/x86/$product-$version.dll" "$(installed_in)/x64/vcam-camera.exe"
package=$standin
rm -f "$camera_log"
code=$(standin_script 0 uninstall.cmd /quiet)
[ "$code" != 0 ] || fail "uninstall.cmd succeeded without an installed 32-bit DLL: $(cat "$work/out.txt")"
[ ! -s "$camera_log" ] || fail "uninstall.cmd ran the package's vcam-camera.exe as '$(camera_calls)'"
grep -q "FAILED to unregister the 32-bit camera: .*x86\" holds no copy of its DLL" "$work/out.txt" \
  || fail "uninstall.cmd does not say why it cannot unregister the 32-bit camera: $(cat "$work/out.txt")"
[ -n "$(registered_dll 32)" ] || fail "the 32-bit camera was unregistered with a DLL from outside Program Files"
package=$folder
for script in install.cmd uninstall.cmd; do
  code=$(script_code "$wine64" "$script" /quiet)
  [ "$code" = 0 ] || fail "$script after the damaged install gave $code: $(cat "$work/out.txt")"
done
expect_registry_clean "after the repaired uninstall"
pass "uninstall.cmd runs only the installed DLLs and vcam-camera.exe, never the package's"

# The two forms install the same way: uninstall.cmd also removes what the setup program installed,
# its Apps & Features entry included (its uninstaller goes with the folder).
"$wine32" "$release/$product-$version-setup.exe" /S </dev/null >"$work/out.txt" 2>&1 \
  || fail "the setup program gave $?: $(cat "$work/out.txt")"
apps_entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VostrelanVirtualCamera'
entry=$("$wine64" reg query "$apps_entry" /reg:64 2>&1) \
  || fail "the setup program wrote no Apps & Features entry (reg query gave $?: $entry; the setup: $(cat "$work/out.txt"))"
code=$(script_code "$wine64" uninstall.cmd /quiet)
[ "$code" = 0 ] || fail "uninstall.cmd after the setup program gave $code: $(cat "$work/out.txt")"
! "$wine64" reg query "$apps_entry" /reg:64 >/dev/null 2>&1 || fail "uninstall.cmd left the setup's Apps & Features entry"
expect_registry_clean "after uninstall.cmd of the setup's install"
[ ! -e "$(installed_in)" ] || fail "uninstall.cmd left $(installed_in) of the setup's install"
pass "uninstall.cmd removes what the setup program installed, its Apps & Features entry too"

# A damaged 32-bit DLL: the failure is named exactly and the 64-bit registration is taken back.
cp "$folder/x86/$product.dll" "$work/good32.dll"
head -c 4096 "$work/good32.dll" >"$folder/x86/$product.dll"
code=$(script_code "$wine64" install.cmd /quiet)
[ "$code" != 0 ] || fail "install.cmd succeeded with a damaged 32-bit DLL"
grep -q "FAILED to register the 32-bit camera: .*SysWOW64.regsvr32.exe.*Program Files.$product.x86.$product-$version.dll\" exited with code 3" \
  "$work/out.txt" || fail "the failure is not reported exactly: $(cat "$work/out.txt")"
expect_unlisted "a failed install"
expect_registry_clean "a failed install"
pass "a failed install names the failure and leaves nothing registered"
cp "$work/good32.dll" "$folder/x86/$product.dll"

# An incompletely extracted zip.
mv "$folder/x64/$product.dll" "$work/good64.dll"
code=$(script_code "$wine32" install.cmd)
[ "$code" != 0 ] || fail "install.cmd succeeded without the 64-bit DLL"
grep -q "Missing file .*x64.$product.dll" "$work/out.txt" || fail "no missing-file message: $(cat "$work/out.txt")"
expect_unlisted "an install with a missing DLL"
pass "install.cmd names a missing file"

# 32-bit Windows: only the 32-bit camera is registered, and the x64 folder is not needed.
use_prefix win32
code=$(script_code "$wine32" install.cmd)
[ "$code" = 0 ] || fail "install.cmd on 32-bit Windows gave $code: $(cat "$work/out.txt")"
grep -q "Registered the 32-bit camera" "$work/out.txt" && ! grep -q "64-bit\|Windows 11" "$work/out.txt" \
  || fail "install.cmd on 32-bit Windows did not register the 32-bit camera alone: $(cat "$work/out.txt")"
expect_listed "after install.cmd on 32-bit Windows" win32
[ -f "$(installed_in)/x86/$product-$version.dll" ] && [ ! -e "$(installed_in)/x64" ] \
  || fail "install.cmd on 32-bit Windows did not install the 32-bit camera alone into $(installed_in)"
code=$(script_code "$wine32" uninstall.cmd)
[ "$code" = 0 ] || fail "uninstall.cmd on 32-bit Windows gave $code: $(cat "$work/out.txt")"
expect_unlisted "after uninstall.cmd on 32-bit Windows" win32
[ ! -e "$(installed_in)" ] || fail "uninstall.cmd on 32-bit Windows left $(installed_in)"
pass "on 32-bit Windows the scripts register and unregister the 32-bit camera"
mv "$work/good64.dll" "$folder/x64/$product.dll"

# ---- the setup program ----------------------------------------------------------------------
setup=$release/$product-$version-setup.exe
[ -f "$setup" ] || fail "package.sh wrote no setup program $setup"
# Besides the release's setup, three more built from the zip's files as the release's is: the
# next version (other DLL and producer bytes, which Windows cannot tell from a new build), one
# whose 32-bit DLL is damaged, so that its registration fails, and one with the stand-in for
# vcam-camera.exe above, which answers as Windows 11 would.
variants=$work/setup-variants
rm -rf "$variants"
next_version=$version.1 broken_version=$version.2 standin_version=$version.3
for variant in next broken standin; do
  mkdir -p "$variants/$variant"
  unzip -q "$zip" -d "$variants/$variant"
done
for arch in x86 x64; do
  printf 'next' >>"$variants/next/$arch/$product.dll"
  printf 'next' >>"$variants/next/$arch/vcam-producer.exe"
done
truncate -s 4096 "$variants/broken/x86/$product.dll"
cp "$standin/x64/vcam-camera.exe" "$variants/standin/x64/vcam-camera.exe"
for variant in next broken standin; do
  variant_version=${variant}_version
  scripts/lib/make-setup "$variants/$variant" "${!variant_version}" "$variants/$variant-setup.exe" \
    || fail "cannot build the $variant setup"
done

echo "=== build: installer_test (win32)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target installer_test >/dev/null || fail "cannot build installer_test"
installer_test=$root/build/win32/tests/packaging/installer_test.exe

# run_installer_test WHEN [GTEST ARGS]: the program that judges the setup, in the current prefix.
# Under Wine only GoogleTest's own verdict counts (a crash can end with exit code 0).
run_installer_test() {
  local when=$1 log=$work/installer-test-$1.txt
  shift
  mkdir -p "$work/installer-$when"
  VCAM_TEST_WORK=$(winepath -w "$work/installer-$when") \
  VCAM_TEST_SETUP=$(winepath -w "$setup") VCAM_TEST_VERSION=$version \
  VCAM_TEST_NEXT_SETUP=$(winepath -w "$variants/next-setup.exe") VCAM_TEST_NEXT_VERSION=$next_version \
  VCAM_TEST_NEXT_PRODUCER=$(winepath -w "$variants/next/x64/vcam-producer.exe") \
  VCAM_TEST_BROKEN_SETUP=$(winepath -w "$variants/broken-setup.exe") VCAM_TEST_BROKEN_VERSION=$broken_version \
  VCAM_TEST_STANDIN_SETUP=$(winepath -w "$variants/standin-setup.exe") VCAM_TEST_STANDIN_VERSION=$standin_version \
  VCAM_TEST_FFMPEG32=$(winepath -w .cache/ffmpeg/win32/ffmpeg.exe) \
  VCAM_TEST_FFMPEG64=$(winepath -w .cache/ffmpeg/win64/ffmpeg.exe) \
    "$wine32" "$installer_test" --gtest_color=no "$@" </dev/null >"$log" 2>&1 || true
  grep -q '^\[  PASSED  \] [0-9]* tests\?\.' "$log" && ! grep -q '^\[  FAILED  \]\|Unhandled exception' "$log" \
    || { cat "$log"; fail "installer_test $when (above)"; }
  grep '^\[       OK \]' "$log"
}

use_prefix win64 setup-win64
# The uninstaller is written at install time: install once to see it, signed and asking for
# administrator rights like the setup. installer_test uninstalls it again before its first test.
"$wine32" "$setup" /S </dev/null >"$work/setup-once.txt" 2>&1 || fail "the setup gave $?: $(cat "$work/setup-once.txt")"
cmake -DZIP="$zip" -DSYMBOLS="$symbols_zip" -DCA="$signing/authority.pem" -DWORK="$root/build/package-check" \
  -DSETUP="$setup" -DUNINSTALLER="$(installed_in)/uninstall.exe" -P tests/packaging/CheckRelease.cmake \
  || fail "the setup program or its uninstaller (above)"
run_installer_test win64
pass "the setup installs, upgrades, fails and uninstalls on 64-bit Windows as installer_test expects"
use_prefix win32 setup-win32
run_installer_test win32 --gtest_filter=Installer.InstallsListsCapturesAndUninstallsToNothing
pass "the setup installs and uninstalls the 32-bit camera alone on 32-bit Windows"

passed=1
echo "test-package: all checks passed"
