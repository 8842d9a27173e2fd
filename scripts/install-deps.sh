#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian machine, and
# nothing that is there already. With the argument "web", only what the
# WebAssembly build (scripts/build-web.sh) needs: Debian's emscripten, node,
# and the tools and headers it builds with.
set -euo pipefail
packages=(
    cmake g++ make clang clang-format libclang-rt-dev pkg-config python3
    libsdl1.2-dev libgtest-dev libpng-dev
    xvfb xdotool x11-apps x11-utils imagemagick
    libassimp-dev assimp-testmodels libimagequant-dev
    nlohmann-json3-dev libcli11-dev libssl-dev python3-matplotlib chromium
    help2man man-db groff-base dpkg-dev file lintian mount
    libosmesa6-dev libmpfr-dev
)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# Installs those of the packages named that are missing.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}
# The web build (scripts/build-web.sh) needs only its compiler and node.
if [ "${1:-}" = web ]; then
    install_missing emscripten nodejs cmake make libcli11-dev
    exit 0
fi
install_missing "${packages[@]}"

# ARM64: the cross compiler, qemu-user to run its programs, and the arm64
# libraries from Debian's multiarch (cmake/aarch64-linux-gnu.cmake). The SDL
# development package of arm64 would replace the x86-64 one, so only its
# run-time library is taken. Installed after the x86-64 list, in a step of its
# own, so that they never hold each other up; apt brings the x86-64 halves of
# the libraries both architectures share to the same version.
arm64_packages=(
    g++-aarch64-linux-gnu qemu-user
    libc6-dev:arm64 libstdc++6:arm64 libgtest-dev:arm64 libpng-dev:arm64 libssl-dev:arm64
    libassimp-dev:arm64 libimagequant-dev:arm64 libmpfr-dev:arm64 libsdl1.2debian:arm64
)
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
install_missing "${arm64_packages[@]}"
