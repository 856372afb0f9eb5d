#!/usr/bin/env bash
# Builds everything (native tools and the win32 programs), shows what was
# built, and runs the main job as far as the product goes today: packs an
# archive with `ffs` and reads it back, answers one CGI request with the
# native `cgi` and with `cgi.exe` under Wine, and makes the sample product's
# setup.exe, runs it under Wine on a virtual display through all its dialogs
# and prints where the screenshot of its screen is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo
echo "==== Built"
find build/native build/win32 -maxdepth 3 -type f \( -name '*.exe' -o -perm -u+x \) \
     ! -path '*/CMakeFiles/*' ! -path '*/googletest/*' ! -path '*/wineprefix/*' ! -name '*.sh' \
     ! -path '*/tests/*' ! -path '*/bench/*' -exec ls -l {} + | awk '{print $5, $9}'

ffs=build/native/tools/ffs
demo=build/demo
rm -rf "$demo" && mkdir -p "$demo"
echo
echo "==== ffs: an archive of this tree's sources, each entry in its smallest form"
"$ffs" pack -o "$demo/sources.ffs" --method best -C . README.md CMakeLists.txt BRAMBLE/ffs.cpp BRAMBLE/ffs-cmp2.cpp
ls -l "$demo/sources.ffs" | awk '{print $5, $9}'
"$ffs" list --hashes "$demo/sources.ffs"   # no install.dat: no names to show
"$ffs" cat "$demo/sources.ffs" BRAMBLE/ffs-cmp2.cpp | cmp - BRAMBLE/ffs-cmp2.cpp && echo "ffs cat gives back BRAMBLE/ffs-cmp2.cpp byte for byte"

echo
echo "==== cgi: a POST with a form body and a query string"
request() {
  env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=25 \
      QUERY_STRING='origen=demo' SCRIPT_NAME=/cgi-bin/cgi SERVER_NAME=localhost \
      PATH="$PATH" HOME="${HOME:-/root}" "$@" <<< 'nombre=Ana+Mar%C3%ADa&x=1'
}
request build/native/cgi/cgi | tee "$demo/reply-native.txt"
echo
echo "==== cgi.exe under Wine: the same request"
request build/win32/wine-run.sh build/win32/cgi/cgi.exe > "$demo/reply-wine.txt" 2>/dev/null || true
if cmp -s "$demo/reply-native.txt" "$demo/reply-wine.txt"; then
  echo "cgi.exe wrote the same $(wc -c < "$demo/reply-wine.txt") bytes as cgi"
else
  echo "cgi.exe's reply differs from cgi's: see $demo/reply-wine.txt"
  exit 1
fi

echo
echo "==== setup.exe: the sample product of examples/, packed behind the stub"
stub=build/win32/installer/setup.exe
echo "stub $(stat -c %s "$stub") bytes"
bash examples/pack-product.sh build/win32 "$demo/setup.exe" "$ffs"   # payload, our programs, brand text
ls -l "$demo/setup.exe" | awk '{print $5, $9}'
"$ffs" list "$demo/setup.exe"

echo
echo "==== setup.exe under Wine on a virtual display, driven to its end"
session=$PWD/build/win32/tests/e2e/demo-session   # shares the e2e prefix template
export E2E_EXE_uidriver=$PWD/build/win32/tests/e2e/uidriver.exe E2E_SOURCE=$PWD E2E_BUILD=$PWD/build/win32
export DEMO_SETUP=$PWD/$demo/setup.exe DEMO_SHOT_FILE=$PWD/$demo/shot-path
rm -f "$DEMO_SHOT_FILE"
bash tests/e2e/e2e.sh setup "$session"
status=0
bash tests/e2e/e2e.sh run "$session" examples/drive-setup.sh || status=$?
bash tests/e2e/e2e.sh teardown "$session"
[ -s "$DEMO_SHOT_FILE" ] && cp "$(cat "$DEMO_SHOT_FILE")" "$demo/setup-screen.png"
[ $status = 0 ] || { echo "setup.exe did not run to its end"; exit 1; }
echo
echo "Screenshot of the installer's screen: $PWD/$demo/setup-screen.png"
