#!/usr/bin/env bash
# What the integrity check adds to a real install: the sample product packed
# twice, with and without the manifest, each installed silently under Wine
# into a fresh folder, the two runs alternating so that both see the same
# machine; prints the median wall time of each and their ratio.
#
#   bench/manifest/silent-install.sh [RUNS]     (default 15; needs the win32 and native builds)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-15}
build=$PWD/build/win32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot -i >/dev/null 2>&1

bash examples/pack-product.sh "$build" "$work/with.exe"
sed 's/ --manifest / /' examples/pack-product.sh >"$work/pack-plain.sh"
cp -r examples/. "$work/examples-copy" && cp "$work/pack-plain.sh" "$work/examples-copy/pack-product.sh"
bash "$work/examples-copy/pack-product.sh" "$build" "$work/without.exe"
build/native/tools/ffs verify "$work/with.exe" >/dev/null
! build/native/tools/ffs verify "$work/without.exe" >/dev/null 2>&1

# One silent install: seconds of wall time.
install() {
  local program=$1 dest=$2 start end
  start=$(date +%s.%N)
  wine "$program" -silent "-dir=$dest" >/dev/null 2>&1 || { echo "install failed: $program" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

: >"$work/with.txt"; : >"$work/without.txt"
install "$work/without.exe" 'C:\warm' >/dev/null   # the first start of Wine is slower
for i in $(seq 1 "$runs"); do
  install "$work/with.exe" "C:\\w$i" >>"$work/with.txt"
  install "$work/without.exe" "C:\\n$i" >>"$work/without.txt"
done
with=$(median <"$work/with.txt")
without=$(median <"$work/without.txt")
echo "silent install of the sample product, median of $runs runs each:"
echo "  with the manifest check:    $with s"
echo "  without (no manifest):      $without s"
echo "  ratio:                      $(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.4f\n", a / b }')"
