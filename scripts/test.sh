#!/usr/bin/env bash
# Builds kestrix and runs its tests; exits non-zero when anything fails, with
# ctest's summary as the last lines.
#
#   bash scripts/test.sh           the full run, which CI runs (.ci/run)
#   bash scripts/test.sh --quick   the Release build alone (build/) and its unit
#                                  and frame tests, every test but the end-to-end ones
#
# The full run builds kestrix five times: Release (build/); with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-san/), whose unit tests
# it runs; with ThreadSanitizer (build-tsan/), whose tests of the programs that
# draw on teams of threads (label threads) it runs; the WebAssembly build
# (build-web/, scripts/build-web.sh); and the ARM64 cross build (build-arm64/,
# scripts/build-arm64.sh), whose tests run under qemu-user. Then every test of
# the Release build, the window tests under an Xvfb server of its own and the
# web build's frames under node and in headless Chromium. Every C++ source
# must also be laid out as .clang-format says (scripts/check-format.sh).
#
# Every build treats the compiler's warnings as errors (KESTRIX_WERROR). JOBS,
# or CMAKE_BUILD_PARALLEL_LEVEL, sets how many jobs build and test at once
# (scripts/jobs.sh). Installs what is missing: the build set of
# scripts/install-deps.sh for --quick, the test set and the sets of the web
# and ARM64 builds for the full run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/jobs.sh

quick=0
case "${1:-}" in
"") ;;
--quick) quick=1 ;;
*)
    echo "usage: bash scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

# The Release build, with everything in it (scripts/run.sh may have configured
# it without the tools and tests).
release_build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTRIX_TOOLS=ON -DBUILD_TESTING=ON -DKESTRIX_WERROR=ON
    cmake --build build -j"$jobs"
}

if ((quick)); then
    bash scripts/install-deps.sh build
    release_build
    exec ctest --test-dir build -LE e2e -j"$jobs" --output-on-failure
fi

bash scripts/install-deps.sh test
release_build
CXX=clang++ cmake -S . -B build-san -DKESTRIX_SANITIZE=ON -DKESTRIX_WERROR=ON
cmake --build build-san -j"$jobs"
# Only the test programs that draw on teams of threads (label threads): the
# window program is not needed, and the benchmark counts allocations with an
# operator new of its own, which the sanitizer's runtime defines as well.
CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_SANITIZE_THREADS=ON \
    -DKESTRIX_DISPLAY=OFF -DKESTRIX_WERROR=ON
cmake --build build-tsan -j"$jobs" --target render_tests raster_tests frames_tests frame_tool_tests
# The WebAssembly build, whose frames the web tests of build/ compare with the native ones.
bash scripts/build-web.sh -DKESTRIX_WERROR=ON

# A display of its own for the window tests: Xvfb picks a free display number
# and writes it to the descriptor once it accepts connections.
xvfb_pid=""
display_file=$(mktemp)
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$display_file"
}
trap stop_xvfb EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >"$root/build/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if ! [ -s "$display_file" ]; then
    echo "Xvfb did not start; see build/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$display_file")"
xdpyinfo >/dev/null

status=0
bash scripts/check-format.sh || status=1
ctest --test-dir build-san -LE e2e -j"$jobs" --output-on-failure || status=1
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads -j"$jobs" --output-on-failure || status=1

# ARM64, built here with the cross compiler and run under qemu-user: the unit
# and frame tests (not those that end-to-end run x86-64 programs, label e2e,
# nor those that hold a program to limits an emulator cannot give, label
# no-emulator), its frames against this build's byte for byte on the sample
# mesh and meshes made here, and its Debian package.
arm64_emulator="qemu-aarch64 -L /"
bash scripts/build-arm64.sh -DKESTRIX_WERROR=ON
ctest --test-dir build-arm64 -LE 'e2e|no-emulator' -j"$jobs" --output-on-failure || status=1
mkdir -p build-arm64/meshes
for triangles in 1000 10000; do
    [ -f build-arm64/meshes/ring-$triangles.asc ] ||
        python3 scripts/make_mesh_family.py --triangles $triangles build-arm64/meshes/ring-$triangles.asc
done
python3 tests/cross/compare_frames.py --native build --cross build-arm64 --emulator "$arm64_emulator" \
    assets/sample.asc build-arm64/meshes/ring-1000.asc build-arm64/meshes/ring-10000.asc || status=1
rm -f build-arm64/kestrix_*_arm64.deb
(cd build-arm64 && cpack -G DEB >/dev/null) &&
    python3 tests/cross/check_package.py --deb build-arm64/kestrix_*_arm64.deb --architecture arm64 \
        --machine "ARM aarch64" --version "$(sed -n 's/^project(kestrix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
        --emulator "$arm64_emulator" || status=1

ctest --test-dir build -j"$jobs" --output-on-failure || status=1
exit "$status"
