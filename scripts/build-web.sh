#!/usr/bin/env bash
# Builds the WebAssembly kestrix into build-web/ with Debian's emscripten, from
# the same sources and CMake as the native build: kestrix-frame.js, which node
# runs as the native kestrix-frame (node build-web/kestrix-frame.js MESH MODE
# OUT.pgm|OUT.ppm), and the page, which `cpack -G DEB` in build-web/ makes the
# package kestrix-web of. Installs the toolchain first where it is missing (the
# web set of scripts/install-deps.sh). Arguments go to cmake, as in
# bash scripts/build-web.sh -DKESTRIX_WERROR=ON
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/jobs.sh

bash scripts/install-deps.sh web
# The toolchain's own scripts run on the machine's node, which finds the
# toolchain's node modules only where Debian keeps them.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build-web -j"$jobs"
