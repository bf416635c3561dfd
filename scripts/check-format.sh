#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the repository differs from what clang-format
# (Debian's clang-format 14, style in .clang-format) makes of it. Apply the style with
#   clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."

files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(git ls-files -z 'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

drifted=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    drifted+=("$f")
  fi
done

if [ ${#drifted[@]} -ne 0 ]; then
  echo "These files are not formatted as .clang-format says (run clang-format -i on them):" >&2
  printf '  %s\n' "${drifted[@]}" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} files as .clang-format says"
