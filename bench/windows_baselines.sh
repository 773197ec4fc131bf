#!/usr/bin/env bash
# The Windows builds' benchmark baselines: Google Benchmark and libyuv, cross-built with the
# project's mingw-w64 toolchain from Debian's source packages (the same versions as the native
# build's libbenchmark-dev and libyuv-dev). Prints the install prefix.
#   bench/windows_baselines.sh win32|win64
# The sources are fetched once into build/bench-baselines/src with apt-get source through a
# private source list (the machine's apt configuration stays as it is), and each architecture is
# built once into build/bench-baselines/<arch>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$1
case "$arch" in
  win32) toolchain=$root/cmake/toolchain-mingw32.cmake ;;
  win64) toolchain=$root/cmake/toolchain-mingw64.cmake ;;
  *) echo "windows_baselines: unknown architecture $arch" >&2; exit 2 ;;
esac
work=$root/build/bench-baselines
sources=$work/src
prefix=$work/$arch

fetch_sources() {
  [ -f "$sources/ready" ] && return 0
  local apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$sources"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  apt-get "${opts[@]}" update -q >/dev/null
  (cd "$sources" && apt-get "${opts[@]}" source --download-only libyuv benchmark >/dev/null 2>&1)
  rm -rf "$sources/libyuv" "$sources/benchmark"
  (cd "$sources" && dpkg-source -x libyuv_*.dsc libyuv >/dev/null && dpkg-source -x benchmark_*.dsc benchmark >/dev/null)
  touch "$sources/ready"
}

# Its build takes the version from git, which a source package has not.
benchmark_version() {
  local orig
  orig=$(basename "$(ls "$sources"/benchmark_*.orig.tar.*)")
  orig=${orig#benchmark_}
  echo "${orig%%.orig.tar.*}"
}

build() {
  [ -f "$prefix/ready" ] && return 0
  local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
                -DCMAKE_INSTALL_PREFIX="$prefix")
  cmake -S "$sources/benchmark" -B "$work/build-$arch/benchmark" "${common[@]}" \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_ENABLE_LIBPFM=OFF -DBUILD_SHARED_LIBS=OFF -DGIT_VERSION="$(benchmark_version)" >/dev/null
  cmake --build "$work/build-$arch/benchmark" -j 4 >/dev/null
  cmake --install "$work/build-$arch/benchmark" >/dev/null
  # libyuv: only its static library and headers.
  cmake -S "$sources/libyuv" -B "$work/build-$arch/libyuv" "${common[@]}" >/dev/null
  cmake --build "$work/build-$arch/libyuv" --target yuv -j 4 >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$work/build-$arch/libyuv/libyuv.a" "$prefix/lib/"
  cp -r "$sources/libyuv/include/." "$prefix/include/"
  touch "$prefix/ready"
}

fetch_sources
build
echo "$prefix"
