#!/usr/bin/env bash
# Builds kestrix three times and runs every test: the unit tests in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-san/, end-to-end
# tests left out), the tests of the drawing threads and the frames of teams of
# threads in a build with ThreadSanitizer (build-tsan/), then everything in the
# Release build (build/), the window tests under an Xvfb server of its own, and
# the WebAssembly build's frames under node and in headless Chromium (build-web/).
# Every C++ source must also be laid out as .clang-format says.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 4)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
CXX=clang++ cmake -S . -B build-san -DKESTRIX_SANITIZE=ON
cmake --build build-san -j"$jobs"
# Only the test programs of the threads: the window program is not needed, and
# the benchmark counts allocations with an operator new of its own, which the
# sanitizer's runtime defines as well.
CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_SANITIZE_THREADS=ON \
    -DKESTRIX_DISPLAY=OFF
cmake --build build-tsan -j"$jobs" --target render_tests raster_tests frames_tests frame_tool_tests
# The WebAssembly build, whose frames the web tests of build/ compare with the native ones.
bash scripts/build-web.sh
# The fixtures that draw on teams of threads: a new one goes in this list.
thread_tests='ThreadCountTest|RenderThreadsTest|TeamStressTest|RowBandTest|ThreadedFrameTest|FrameToolTest'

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
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R "$thread_tests" -j"$jobs" --output-on-failure || status=1

# ARM64, built here with the cross compiler and run under qemu-user: the unit
# and frame tests (not those that end-to-end run x86-64 programs, nor the
# converter's hostile files, whose time limit an emulator cannot meet, nor
# the tools under limits of address space, which hold the emulator too), its
# frames against this build's byte for byte on the sample mesh and meshes
# made here, and its Debian package.
arm64_emulator="qemu-aarch64 -L /"
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
cmake --build build-arm64 -j"$jobs"
ctest --test-dir build-arm64 -LE e2e -E 'ConvertTest.HostileFiles|RunningOutOfMemory|StartsNoThreadsWhatever|ThreadsTheSystemCannotGive' \
    -j"$jobs" --output-on-failure || status=1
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
