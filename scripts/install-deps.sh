#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian machine, and
# nothing that is there already. With the argument "web", only what the
# WebAssembly build (scripts/build-web.sh) needs: Debian's emscripten, node,
# and the tools and headers it builds with.
set -euo pipefail
packages=(
    cmake g++ make clang libclang-rt-dev pkg-config python3
    libsdl1.2-dev libgtest-dev libpng-dev
    xvfb xdotool x11-apps x11-utils imagemagick
    libassimp-dev assimp-testmodels libimagequant-dev
    nlohmann-json3-dev libcli11-dev libssl-dev python3-matplotlib chromium
    help2man man-db groff-base dpkg-dev file lintian mount
    libosmesa6-dev
)
if [ "${1:-}" = web ]; then
    packages=(emscripten nodejs cmake make libcli11-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
