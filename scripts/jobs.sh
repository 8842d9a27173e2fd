# Sourced by the scripts that build: sets jobs to the number of jobs a build
# and a test run take at once, from JOBS, else CMAKE_BUILD_PARALLEL_LEVEL
# (which cmake --build reads itself too), else the CPUs this process may run on.
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 4)}}
if ! [[ $jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "JOBS and CMAKE_BUILD_PARALLEL_LEVEL take a number of jobs from 1 to 9999" >&2
    exit 2
fi
