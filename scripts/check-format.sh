#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree is not laid out as
# .clang-format says. The formatter is pinned: clang-format 14, from Debian's
# package clang-format-14 (the test set of scripts/install-deps.sh), since
# another version lays the same source out otherwise.
# `clang-format-14 -i FILE` lays one out.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
    echo "$formatter is missing: bash scripts/install-deps.sh test installs it" >&2
    exit 1
fi
unformatted=()
while IFS= read -r file; do
    "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files '*.cpp' '*.h' ':!tests/data/**')
if ((${#unformatted[@]})); then
    echo "not laid out as .clang-format says ($formatter -i lays them out):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "every C++ source is laid out as .clang-format says ($("$formatter" --version | sed 's/^.*version //'))"
