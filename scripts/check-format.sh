#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree is not laid out as
# .clang-format says; `clang-format -i FILE` lays one out.
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r file; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files '*.cpp' '*.h' ':!tests/data/**')
if ((${#unformatted[@]})); then
    echo "not laid out as .clang-format says (clang-format -i lays them out):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "every C++ source is laid out as .clang-format says"
