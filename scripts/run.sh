#!/usr/bin/env bash
# Builds kestrix (Release, in build/) and runs it: on the bundled sample mesh in
# mode 5, or on the mesh and mode given, as in: bash scripts/run.sh my.asc 3
# Installs only what building and running the window program need (the run set
# of scripts/install-deps.sh) and says which. A build/ it configures itself
# leaves out the tools and the tests, which need more; one configured before
# is built as it is. With no display (DISPLAY unset) the program draws without
# a window for five seconds, then stops as a quit request does, so the report
# still comes out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/jobs.sh"

bash "$root/scripts/install-deps.sh" run
if ! [ -f "$root/build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DKESTRIX_TOOLS=OFF -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$root/build" -j"$jobs" --target kestrix

if [ $# -eq 0 ]; then
    cd "$root"
    set -- assets/sample.asc 5
fi
exec "$root/build/kestrix" "$@"
