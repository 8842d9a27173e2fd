#!/usr/bin/env bash
# Installs, on a Debian machine, the packages of the sets named (run when none
# is) that are not installed yet, and says which it takes:
#
#   run     building and running the window program: what scripts/run.sh needs
#   build   building every program, the man pages and the tests (cmake with no options)
#   test    build, and what scripts/test.sh runs the tests with: clang and its
#           sanitizers, the pinned formatter, Xvfb and the window tools,
#           Chromium, lintian and the package tools
#   web     Debian's emscripten and node, for scripts/build-web.sh
#   arm64   the cross compiler, qemu-user and the arm64 libraries, for
#           scripts/build-arm64.sh; the only set that adds an architecture to dpkg
#   peer    OSMesa's headers, for the software OpenGL peer of scripts/bench-peers.sh
#
# A package is taken as installed only in this machine's architecture (or as
# architecture-independent), so that an arm64 copy never stands in for the
# x86-64 one; the arm64 set names its architecture.
set -euo pipefail

run=(cmake g++ make pkg-config libsdl1.2-dev libmpfr-dev)
build=("${run[@]}" libpng-dev libassimp-dev libimagequant-dev nlohmann-json3-dev libcli11-dev libssl-dev
    libgtest-dev python3 help2man)
# The formatter is pinned by its Debian name: scripts/check-format.sh runs clang-format-14.
test=("${build[@]}" clang libclang-rt-dev clang-format-14
    xvfb xdotool x11-apps x11-utils imagemagick assimp-testmodels python3-matplotlib chromium
    man-db groff-base dpkg-dev file lintian mount)
web=(emscripten nodejs cmake make libcli11-dev nlohmann-json3-dev)
# SDL's arm64 development package would replace the x86-64 one, so only its
# run-time library is taken (cmake/aarch64-linux-gnu.cmake links it by its
# file). Installed in a step of its own, after the x86-64 packages, so that
# they never hold each other up; apt brings the x86-64 halves of the
# libraries both architectures share to the same version.
arm64=(g++-aarch64-linux-gnu qemu-user
    libc6-dev:arm64 libstdc++6:arm64 libgtest-dev:arm64 libpng-dev:arm64 libssl-dev:arm64
    libassimp-dev:arm64 libimagequant-dev:arm64 libmpfr-dev:arm64 libsdl1.2debian:arm64)
peer=(libosmesa6-dev)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
native=$(dpkg --print-architecture)

# Whether a package (NAME, or NAME:ARCH) is installed in that architecture:
# a NAME alone is this machine's, or one of no architecture.
# The answer is read whole before it is searched: grep -q would stop at the
# first line that matches, and a dpkg-query still writing the next one (a
# package of two architectures) would die of the broken pipe, which pipefail
# takes as the package missing.
installed() {
    local name=${1%%:*} arch=${1#*:} found
    [ "$arch" != "$1" ] || arch=$native
    found=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null) || true
    grep -Eq "^($arch|all) install ok installed\$" <<<"$found"
}

# Says what a set needs and installs the missing packages of it.
install_set() {
    local set=$1 missing=() p
    shift
    for p in "$@"; do
        installed "$p" || missing+=("$p")
    done
    echo "install-deps: $set needs $*" >&2
    if ((${#missing[@]} == 0)); then
        echo "install-deps: all of them are installed" >&2
        return
    fi
    echo "install-deps: installing ${missing[*]}" >&2
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

(($#)) || set -- run
for set in "$@"; do
    case $set in
    run) install_set run "${run[@]}" ;;
    build) install_set build "${build[@]}" ;;
    test) install_set test "${test[@]}" ;;
    web) install_set web "${web[@]}" ;;
    arm64)
        if ! dpkg --print-foreign-architectures | grep -qx arm64; then
            echo "install-deps: adding the arm64 architecture to dpkg" >&2
            $sudo dpkg --add-architecture arm64
        fi
        install_set arm64 "${arm64[@]}"
        ;;
    peer) install_set peer "${peer[@]}" ;;
    *)
        echo "install-deps: no set named '$set' (run, build, test, web, arm64, peer)" >&2
        exit 2
        ;;
    esac
done
