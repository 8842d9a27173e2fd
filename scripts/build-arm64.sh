#!/usr/bin/env bash
# Cross-builds kestrix for ARM64 into build-arm64/ on an x86-64 Debian machine,
# with the compiler of g++-aarch64-linux-gnu and the arm64 libraries of
# Debian's multiarch (cmake/aarch64-linux-gnu.cmake); its programs and tests
# run under qemu-user. Installs those first where they are missing (the arm64
# set of scripts/install-deps.sh, which adds the arm64 architecture to dpkg;
# the build set for the programs the build runs, such as help2man). Arguments
# go to cmake, as in bash scripts/build-arm64.sh -DKESTRIX_WERROR=ON
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/jobs.sh

bash scripts/install-deps.sh build arm64
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "$@"
cmake --build build-arm64 -j"$jobs"
