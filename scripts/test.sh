#!/usr/bin/env bash
# Runs every test: the native build, the sanitized build (with the fuzz smoke
# runs) and the win32 build under Wine on a virtual display. Installs what is
# missing first. Exits non-zero when any build or test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1

failed=()
run_preset() {
  local preset=$1; shift
  echo "==== $preset ===="
  if cmake --preset "$preset" >/dev/null &&
     cmake --build --preset "$preset" &&
     "$@" ctest --preset "$preset"; then
    return 0
  fi
  failed+=("$preset")
}

run_preset native
run_preset sanitize
run_preset win32 xvfb-run -a -s "-screen 0 1280x1024x24"

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All tests passed."
