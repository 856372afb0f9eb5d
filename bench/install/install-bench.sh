#!/usr/bin/env bash
# Install time, installer size and peak memory of our setup.exe against an
# installer made with Debian's nsis (zlib, default settings), on the mixed
# corpus unpacked into its separate files. Both install silently under Wine
# into fresh folders, in alternating runs, in one session and one prefix.
#
#   bash bench/install/install-bench.sh [ROUNDS]      (default 3 rounds)
#
# Needs the native and win32 builds (cmake --build --preset native / win32);
# installs the nsis package when it is missing (only this benchmark uses it).
# The corpus is ../shared/corpus/mixed.bin beside the checkout, or
# $BRAMBLE_CORPUS. Work files go to build/bench-install/.
set -euo pipefail
# The installers make (hidden) windows: they need an X display.
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
cd "$(dirname "$0")/../.."
rounds=${1:-3}
root=$PWD
ffs=$root/build/native/tools/ffs
stub=$root/build/win32/installer/setup.exe
corpus=${BRAMBLE_CORPUS:-$root/../shared/corpus}
[ -f "$corpus/mixed.bin" ] || corpus=/work/shared/corpus
[ -x "$ffs" ] && [ -f "$stub" ] || { echo "build the native and win32 presets first" >&2; exit 1; }
[ -f "$corpus/mixed.bin" ] || { echo "no mixed.bin in $corpus (set BRAMBLE_CORPUS)" >&2; exit 1; }
if ! command -v makensis >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q nsis >/dev/null
fi

work=$root/build/bench-install
rm -rf "$work" && mkdir -p "$work/payload" "$work/tiny"
tar -xf "$corpus/mixed.bin" -C "$work/payload"
printf 'one small file\r\n' >"$work/tiny/small.txt"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine-stable || command -v wine)
wineserver=$(command -v wineserver-stable || command -v wineserver)
"$(command -v wineboot-stable || command -v wineboot)" -i >/dev/null 2>&1
"$wineserver" -w
drive_c=$WINEPREFIX/drive_c

mark=$'\x16'
# Our installer for the files below DIR (names with backslashes, as the list
# and the archive take them).
make_ours() {
  local dir=$1 out=$2 names kb list
  names=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  kb=$(( $(du -sk --apparent-size "$dir" | cut -f1) + 1 ))
  list=$(printf '%s\n' "$names" | tr '/' '\\' | paste -sd,)
  {
    printf '%sCOMPANY NAME:Bramble\r\n%sPRODUCT NAME:Bench\r\n%sINSTALL SIZE:%s\r\n' "$mark" "$mark" "$mark" "$kb"
    printf '%sFILE LIST:%s\r\n%sBREAK:\r\n' "$mark" "$list" "$mark"
    printf '%sINSTALL PATH:Destination\r\n%sINSTALL:\r\n%sDONE:Finished\r\n' "$mark" "$mark" "$mark"
  } >"$dir/install.dat"
  local -a entries
  mapfile -t entries < <(printf '%s\n' "$names" | tr '/' '\\')
  "$ffs" pack -o "$out" --stub "$stub" --method best -C "$dir" install.dat "${entries[@]}" >/dev/null
  rm "$dir/install.dat"
}
make_nsis() {
  local dir=$1 out=$2
  cat >"$work/bench.nsi" <<NSI
Name "Bench"
OutFile "$out"
SetCompressor zlib
RequestExecutionLevel user
InstallDir "C:\\bench\\nsis"
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/*"
SectionEnd
NSI
  makensis -V1 "$work/bench.nsi" >/dev/null
}
make_ours "$work/payload" "$work/ours.exe"
make_ours "$work/tiny" "$work/ours-tiny.exe"
make_nsis "$work/payload" "$work/nsis.exe"
make_nsis "$work/tiny" "$work/nsis-tiny.exe"

# Wall seconds, CPU seconds of the installer process (user + system: steadier
# than the wall clock on a shared machine) and its peak resident kilobytes,
# for one silent install into C:\bench\NAME.
run() {
  local name=$1; shift
  rm -rf "$drive_c/bench/$name"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$wine" "$@" >/dev/null 2>&1
  "$wineserver" -w
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
}
ours() { run "$1" "$work/$2" -silent "-dir=C:\\bench\\$1"; }
nsis() { run "$1" "$work/$2" /S "/D=C:\\bench\\$1"; }

# The installed trees must be the payload, file for file.
ours check-ours ours.exe >/dev/null
nsis check-nsis nsis.exe >/dev/null
diff -r "$work/payload" "$drive_c/bench/check-ours" >/dev/null || { echo "our install differs from the payload" >&2; exit 1; }
diff -r "$work/payload" "$drive_c/bench/check-nsis" >/dev/null || { echo "the nsis install differs from the payload" >&2; exit 1; }

ours_wall=() nsis_wall=() ours_cpu=() nsis_cpu=() tiny_cpu=() ours_peak=0 tiny_peak=0
for ((i = 1; i <= rounds; i++)); do
  read -r w c m < <(ours "o$i" ours.exe); ours_wall+=("$w"); ours_cpu+=("$c"); ours_peak=$m
  read -r w2 c2 m2 < <(nsis "n$i" nsis.exe); nsis_wall+=("$w2"); nsis_cpu+=("$c2")
  read -r w3 c3 m3 < <(ours "t$i" ours-tiny.exe); tiny_cpu+=("$c3"); tiny_peak=$m3
  echo "round $i: ours $w s ($c s CPU), nsis $w2 s ($c2 s CPU), ours with a tiny payload $w3 s ($c3 s CPU);" \
       "peak ours $m KB (tiny payload $m3 KB), nsis $m2 KB"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

largest=$(find "$work/payload" -type f -printf '%s\n' | sort -n | tail -1)
size() { stat -c %s "$1"; }
echo
echo "files: $(find "$work/payload" -type f | wc -l), $(du -sb "$work/payload" | cut -f1) bytes; largest file $largest bytes"
echo "installer size: ours (best) $(size "$work/ours.exe") bytes, nsis (zlib) $(size "$work/nsis.exe") bytes," \
     "ratio $(echo "scale=3; $(size "$work/ours.exe") / $(size "$work/nsis.exe")" | bc)"
echo "install time, median of $rounds rounds: ours $(median "${ours_wall[@]}") s, nsis $(median "${nsis_wall[@]}") s," \
     "ratio $(echo "scale=3; $(median "${ours_wall[@]}") / $(median "${nsis_wall[@]}")" | bc)"
echo "installer CPU time, median: ours $(median "${ours_cpu[@]}") s, nsis $(median "${nsis_cpu[@]}") s," \
     "ratio $(echo "scale=3; $(median "${ours_cpu[@]}") / $(median "${nsis_cpu[@]}")" | bc);" \
     "ours with a tiny payload $(median "${tiny_cpu[@]}") s"
echo "peak memory: ours $ours_peak KB, with a tiny payload $tiny_peak KB: $((ours_peak - tiny_peak)) KB above;" \
     "allowed $(( (largest + 2 * 1024 * 1024) / 1024 )) KB (largest file + 2 MB)"
