#!/usr/bin/env bash
# Install time, CPU, installer size and peak memory of our setup.exe against
# an installer made with Debian's nsis (zlib, default settings), for two
# products: the mixed corpus unpacked into its separate files, and one 300 MB
# file (its first half text, its second half random bytes) generated here at
# run time. Every install is silent, under Wine, in one prefix and under one
# Wine server kept running for the whole session; ours and nsis alternate,
# and which of the two goes first switches from round to round.
#
#   bash bench/install/install-bench.sh [ROUNDS [BIG_ROUNDS]]
#
# ROUNDS (default 5): rounds of the mixed corpus, each installing both
# products into a fresh folder, then again over that installation (a repair:
# the same files), then over an older version whose every file differs (an
# upgrade), then the tiny products (one small file) for the start-up cost and
# the memory floor.
# BIG_ROUNDS (default ROUNDS; 0 leaves it out): rounds of the 300 MB product,
# each installed into a fresh folder and compared byte for byte with the file.
# Medians of the rounds are printed with their ratios to nsis.
#
# Our installers are made as an author makes them: `ffs build` with its
# default method, best (and so with the integrity manifest the installer
# checks before it writes); the size with --method 2 is printed beside it.
# Needs the native and win32 builds (cmake --build --preset native / win32);
# installs the nsis package when it is missing (only this benchmark uses it).
# The corpus is ../shared/corpus/mixed.bin beside the checkout, or
# $BRAMBLE_CORPUS. Work files go to build/bench-install/ (about 2 GB with the
# 300 MB product), removed again at the end except the installers.
set -euo pipefail
# The installers make (hidden) windows: they need an X display.
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
cd "$(dirname "$0")/../.."
rounds=${1:-5}
big_rounds=${2:-$rounds}
root=$PWD
ffs=$root/build/native/tools/ffs
stub=$root/build/win32/installer/setup.exe
corpus=${BRAMBLE_CORPUS:-$root/../shared/corpus}
[ -f "$corpus/mixed.bin" ] || corpus=/work/shared/corpus
[ -x "$ffs" ] && [ -f "$stub" ] || { echo "build the native and win32 presets first" >&2; exit 1; }
[ -f "$corpus/mixed.bin" ] && [ -f "$corpus/text.bin" ] || { echo "no mixed.bin and text.bin in $corpus (set BRAMBLE_CORPUS)" >&2; exit 1; }
if ! command -v makensis >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q nsis >/dev/null
fi

work=$root/build/bench-install
rm -rf "$work" && mkdir -p "$work/mixed/payload" "$work/older/payload" "$work/tiny/payload" "$work/big/payload"
tar -xf "$corpus/mixed.bin" -C "$work/mixed/payload"
# The product's older version: every file one byte longer, so that installing
# the corpus over it replaces every file (an upgrade that changes them all).
tar -xf "$corpus/mixed.bin" -C "$work/older/payload"
find "$work/older/payload" -type f -exec sh -c 'for f; do printf x >>"$f"; done' sh {} +
printf 'one small file\r\n' >"$work/tiny/payload/small.txt"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine-stable || command -v wine)
wineserver=$(command -v wineserver-stable || command -v wineserver)
"$(command -v wineboot-stable || command -v wineboot)" -i >/dev/null 2>&1
"$wineserver" -w
# One server for the whole session, as on a running system: its CPU time is
# read from /proc around every install (the installers' system calls cross
# into it), and the prefix's own services stay up between the runs.
"$wineserver" -f -p &
server=$!
trap '"$wineserver" -k 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
"$wine" cmd /c exit >/dev/null 2>&1  # starts the services before the first timed run
drive_c=$WINEPREFIX/drive_c
ticks=$(getconf CLK_TCK)
server_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }

mark=$'\x16'
# Our installer for the files of DIR/payload, made by `ffs build` with method
# (empty: the default) from a script naming them all (names with
# backslashes, as the list and the archive take them).
make_ours() {
  local dir=$1 out=$2 method=${3:-} names kb list
  names=$(cd "$dir/payload" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  kb=$(( $(du -sk --apparent-size "$dir/payload" | cut -f1) + 1 ))
  list=$(printf '%s\n' "$names" | tr '/' '\\' | paste -sd,)
  {
    printf '%sCOMPANY NAME:Bramble\r\n%sPRODUCT NAME:Bench\r\n%sINSTALL SIZE:%s\r\n' "$mark" "$mark" "$mark" "$kb"
    printf '%sFILE LIST:%s\r\n%sBREAK:\r\n' "$mark" "$list" "$mark"
    printf '%sINSTALL PATH:Destination\r\n%sINSTALL:\r\n%sDONE:Finished\r\n' "$mark" "$mark" "$mark"
  } >"$dir/install.dat"
  "$ffs" build -C "$dir/payload" --stub "$stub" ${method:+--method "$method"} -o "$out" "$dir/install.dat" >/dev/null
}
make_nsis() {
  local dir=$1 out=$2
  cat >"$dir/bench.nsi" <<NSI
Name "Bench"
OutFile "$out"
SetCompressor zlib
RequestExecutionLevel user
InstallDir "C:\\bench\\nsis"
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/payload/*"
SectionEnd
NSI
  makensis -V1 "$dir/bench.nsi" >/dev/null
}

# The 300 MB product: 150 MiB of text (the corpus's text.bin, 30 times: a
# copy lies far outside both methods' windows, so it packs as text does),
# then 150 MiB of random bytes (a fixed seed: the same file every run).
big_file=$work/big/payload/big.bin
if [ "$big_rounds" -gt 0 ]; then
  for ((i = 0; i < 30; i++)); do cat "$corpus/text.bin"; done >"$big_file"
  python3 -c 'import random, sys; random.seed(18); sys.stdout.buffer.write(random.randbytes(150 << 20))' >>"$big_file"
fi

# Packing times, for the note (seconds of wall time; the machine is shared).
packed() { local start=$SECONDS; "$@"; echo $((SECONDS - start)); }
make_ours "$work/mixed" "$work/ours.exe"
make_ours "$work/mixed" "$work/ours-2.exe" 2
make_ours "$work/tiny" "$work/ours-tiny.exe"
make_nsis "$work/mixed" "$work/nsis.exe"
make_ours "$work/older" "$work/ours-older.exe"
make_nsis "$work/older" "$work/nsis-older.exe"
make_nsis "$work/tiny" "$work/nsis-tiny.exe"
if [ "$big_rounds" -gt 0 ]; then
  big_pack_ours=$(packed make_ours "$work/big" "$work/ours-big.exe")
  big_pack_nsis=$(packed make_nsis "$work/big" "$work/nsis-big.exe")
fi

# One silent install into C:\bench\NAME, which is not emptied first (fresh
# runs remove it beforehand). Prints wall seconds, CPU seconds of the
# installer process (user + system), CPU seconds of the Wine server in the
# meantime, and the installer's peak resident kilobytes.
run() {
  local name=$1 before after; shift
  # The writes of the run before reach the disk first, so that neither
  # installer's run pays for the other's writeback.
  sync
  before=$(server_ticks)
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$wine" "$@" >/dev/null 2>&1 ||
    { echo "install failed: $*" >&2; exit 1; }
  after=$(server_ticks)
  awk -v s=$((after - before)) -v t="$ticks" '{ printf "%s %.2f %.2f %s\n", $1, $2 + $3, s / t, $4 }' "$work/time.txt"
}
ours() { run "$1" "$work/$2" -silent "-dir=C:\\bench\\$1"; }
nsis() { run "$1" "$work/$2" /S "/D=C:\\bench\\$1"; }
fresh() { rm -rf "$drive_c/bench/$2"; "$1" "$2" "$3"; }

# The installed trees must be the payload, file for file.
fresh ours check-ours ours.exe >/dev/null
fresh nsis check-nsis nsis.exe >/dev/null
diff -r "$work/mixed/payload" "$drive_c/bench/check-ours" >/dev/null || { echo "our install differs from the payload" >&2; exit 1; }
diff -r "$work/mixed/payload" "$drive_c/bench/check-nsis" >/dev/null || { echo "the nsis install differs from the payload" >&2; exit 1; }
rm -rf "$drive_c/bench/check-ours" "$drive_c/bench/check-nsis"

# Results as lines "KEY wall cpu server peak" in results.txt; KEY names the
# product, the case and the installer.
results=$work/results.txt
: >"$results"
record() {  # KEY, then the run's words
  local key=$1; shift
  local line; line=$("$@")
  echo "$key $line" >>"$results"
  echo "$line"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
load_start=$(uptime)
both() {  # round, product (mixed|tiny|big), our program, theirs: fresh, then over the installation
  local i=$1 product=$2 a b first second
  if ((i % 2)); then first=ours second=nsis; else first=nsis second=ours; fi
  for who in $first $second; do
    local program=$3; [ "$who" = nsis ] && program=$4
    read -r w c s m < <(record "$product-fresh-$who" fresh "$who" "$product-$who" "$program")
    printf '  %s fresh %s: %s s wall, %s s CPU, %s s server CPU, %s KB peak\n' "$product" "$who" "$w" "$c" "$s" "$m"
  done
  [ "$product" = mixed ] || return 0
  for who in $first $second; do
    local program=$3; [ "$who" = nsis ] && program=$4
    read -r w c s m < <(record "$product-over-$who" "$who" "$product-$who" "$program")
    printf '  %s over %s: %s s wall, %s s CPU, %s s server CPU, %s KB peak\n' "$product" "$who" "$w" "$c" "$s" "$m"
  done
  # The upgrade: the older version installed afresh (not timed), then the
  # corpus over it.
  for who in $first $second; do
    local program=$3 older=ours-older.exe; [ "$who" = nsis ] && program=$4 older=nsis-older.exe
    fresh "$who" "upgrade-$who" "$older" >/dev/null
    read -r w c s m < <(record "$product-upgrade-$who" "$who" "upgrade-$who" "$program")
    printf '  %s upgrade %s: %s s wall, %s s CPU, %s s server CPU, %s KB peak\n' "$product" "$who" "$w" "$c" "$s" "$m"
  done
}
for ((i = 1; i <= rounds; i++)); do
  echo "round $i (load $(load))"
  both "$i" mixed ours.exe nsis.exe
  both "$i" tiny ours-tiny.exe nsis-tiny.exe
done
for who in ours nsis; do
  diff -r "$work/mixed/payload" "$drive_c/bench/upgrade-$who" >/dev/null || { echo "the upgrade by $who differs from the payload" >&2; exit 1; }
done
for ((i = 1; i <= big_rounds; i++)); do
  echo "300 MB round $i (load $(load))"
  both "$i" big ours-big.exe nsis-big.exe
  for who in ours nsis; do
    cmp "$big_file" "$drive_c/bench/big-$who/big.bin" || { echo "the 300 MB file installed by $who differs" >&2; exit 1; }
  done
  echo "  both installed files equal the 300 MB file byte for byte"
done
load_end=$(uptime)
rm -rf "$drive_c/bench" "$work/mixed/payload" "$work/older/payload" "$work/big/payload"

# ---- The table ----
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { case $1 in wall) echo 2 ;; cpu) echo 3 ;; server) echo 4 ;; peak) echo 5 ;; esac; }
med() {  # KEY METRIC: the median over the rounds
  local -a values
  mapfile -t values < <(awk -v k="$1" -v c="$(column_of "$2")" '$1 == k { print $c }' "$results")
  median "${values[@]}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
row() {  # label, ours, nsis
  printf '  %-34s %12s %12s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"
}
size() { stat -c %s "$1"; }
metrics() {  # case key, product
  row "wall s" "$(med "$1-ours" wall)" "$(med "$1-nsis" wall)"
  row "CPU s, installer" "$(med "$1-ours" cpu)" "$(med "$1-nsis" cpu)"
  row "CPU s, Wine server" "$(med "$1-ours" server)" "$(med "$1-nsis" server)"
  row "peak memory KB" "$(med "$1-ours" peak)" "$(med "$1-nsis" peak)"
}

echo
echo "load at the start: $load_start"
echo "load at the end:   $load_end"
files=$(tar -tf "$corpus/mixed.bin" | grep -vc '/$')
echo "mixed corpus: $files files, $(tar -tvf "$corpus/mixed.bin" | awk '{ s += $3 } END { print s }') bytes; medians of $rounds rounds"
printf '  %-34s %12s %12s %8s\n' "" ours nsis ratio
echo " into a fresh folder"; metrics mixed-fresh
echo " over the existing installation"; metrics mixed-over
echo " over an older version whose every file differs"; metrics mixed-upgrade
echo " installer bytes"
row "ffs build default / nsis zlib" "$(size "$work/ours.exe")" "$(size "$work/nsis.exe")"
row "ffs build --method 2 / nsis" "$(size "$work/ours-2.exe")" "$(size "$work/nsis.exe")"
echo "tiny product (one small file), into a fresh folder: the start-up cost and the memory floor"
metrics tiny-fresh
if [ "$big_rounds" -gt 0 ]; then
  echo "300 MB product (one file: 150 MiB text, 150 MiB random), into a fresh folder; medians of $big_rounds rounds"
  metrics big-fresh
  row "installer bytes" "$(size "$work/ours-big.exe")" "$(size "$work/nsis-big.exe")"
  row "packing, s of wall time" "$big_pack_ours" "$big_pack_nsis"
  echo "  peak memory above the tiny product: ours $(( $(med big-fresh-ours peak) - $(med tiny-fresh-ours peak) )) KB," \
       "nsis $(( $(med big-fresh-nsis peak) - $(med tiny-fresh-nsis peak) )) KB"
  echo "  every installed copy equals the generated file byte for byte"
fi
rm -f "$work"/*/install.dat
