#!/usr/bin/env bash
# Builds kestrix (Release, in build/) and runs it: on the bundled sample mesh in
# mode 5, or on the mesh and mode given, as in: bash scripts/run.sh my.asc 3
# With no display (DISPLAY unset) the program draws without a window for five
# seconds, then stops as a quit request does, so the report still comes out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc 2>/dev/null || echo 4)" --target kestrix

if [ $# -eq 0 ]; then
    cd "$root"
    set -- assets/sample.asc 5
fi
exec "$root/build/kestrix" "$@"
