#!/usr/bin/env bash
# Builds everything (native tools and the win32 programs) and shows what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
echo
echo "Built:"
find build/native build/win32 -maxdepth 3 -type f \( -name '*.exe' -o -perm -u+x \) \
     ! -path '*/CMakeFiles/*' ! -path '*/googletest/*' ! -path '*/wineprefix/*' ! -name '*.sh' \
     -exec ls -l {} + | awk '{print $5, $9}'
