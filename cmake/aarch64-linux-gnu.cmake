# Cross-builds kestrix for ARM64 Linux on an x86-64 Debian machine: the
# compilers of g++-aarch64-linux-gnu, the libraries and headers of Debian's
# arm64 multiarch (/usr/lib/aarch64-linux-gnu), and qemu-aarch64 to run the
# tests. scripts/install-deps.sh installs all of them.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Multiarch keeps both architectures under one root: with the architecture
# named above, libraries are found in /usr/lib/aarch64-linux-gnu and never in
# the x86-64 folder, and pkg-config reads only the arm64 and shared modules.
# Programs (help2man, python3) are the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The arm64 SDL development package would replace the x86-64 one (both ship
# sdl-config), so the run-time library is linked by its file, with the
# headers of the x86-64 package, which are the same on every 64-bit Linux.
set(SDL_LIBRARY_TEMP /usr/lib/aarch64-linux-gnu/libSDL-1.2.so.0 CACHE FILEPATH "SDL 1.2 of arm64")
set(SDL_INCLUDE_DIR /usr/include/SDL CACHE PATH "SDL 1.2 headers")

# ARM64 programs run here under qemu-user, with the arm64 loader and
# libraries of multiarch, which lie at their own paths under /.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
