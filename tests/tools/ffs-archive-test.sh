#!/bin/sh
# The sample product's setup program as a user of the ffs tool sees it: list
# by the names its install.dat gives, with totals that agree with build and
# verify; extract into an empty folder gives back the product's files; a
# damaged archive extracts nothing and verify names the damaged entry; names
# that would land outside the folder are refused; builds of the same product
# are byte-identical wherever the folder lies and whatever its files' times.
# Usage: ffs-archive-test.sh SCRATCH_DIR TOOL EXAMPLES_DIR [EMULATOR]
set -u
scratch=$1 tool=$2 examples=$3 emulator=${4:-}
failures=0

rm -rf "$scratch" && mkdir -p "$scratch/product" && cd "$scratch" || exit 1
# The sample product in one folder, with stand-ins for the programs it names
# that the Windows build makes.
cp -r "$examples"/. "$examples"/payload/. product/ || exit 1
mkdir -p product/bin
for program in uninst.exe bin/argrecord.exe bin/selfreg.dll; do
  [ -e "product/$program" ] || printf 'MZ %s' "$program" >"product/$program"
done
printf 'MZ a setup program stub [BRND42]' >stub.exe
# The entries the sample's script names, as the archive calls them, and their files.
entries='install.dat Comfortaa-Bold.ttf OpenSans-Regular.ttf readme.txt registered.txt docs\guide.txt
data\templates\daily.qwn bin\argrecord.exe bin\selfreg.dll welcome.txt licence.txt uninst.exe'

ffs() { $emulator "$tool" "$@"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
clean() { tr -d '\r' <"$1"; }
slashed() { printf '%s\n' "$1" | tr '\\' /; }  # printf: dash's echo reads backslashes
file_of() { slashed "product/$1"; }
digits() { tr -d ',\r'; }

ffs build --stub stub.exe -o setup.exe product/install.dat >build.txt 2>err.txt || fail "build: $(cat err.txt)"

# list: a heading, one line per entry with its name and size, a total.
ffs list setup.exe >list.txt 2>err.txt || fail "list: $(cat err.txt)"
clean list.txt >list.clean
for name in $entries; do
  size=$(wc -c <"$(file_of "$name")" | tr -d ' ')
  NAME=$name SIZE=$size awk '$NF == ENVIRON["NAME"] && $1 == ENVIRON["SIZE"] { found = 1 } END { exit !found }' list.clean ||
    fail "list shows no '$name' of $size bytes"
done
grep -q '^ *Size  Method  *Stored  *Ratio  Name$' list.clean || fail "list has no heading: $(head -n1 list.clean)"
grep -q ' ?ffs-manifest?$' list.clean || fail "list does not show the manifest"
[ "$(grep -c '^ *[0-9]' list.clean)" = 14 ] || fail "list does not show 13 entries and a total"
# build, list and verify count alike, and build's byte totals are list's.
total=$(tail -n1 list.clean)
echo "$total" | grep -q '13 entries (12 files and the integrity manifest)$' || fail "list's total: $total"
bytes=$(sed -n 's/^setup.exe: 13 entries, \([0-9,]*\) bytes packed into \([0-9,]*\) .*/\1 \2/p' build.txt | digits)
[ "$(echo "$total" | awk '{print $1, $2}')" = "$bytes" ] || fail "list's total '$total' is not build's '$(cat build.txt)'"
ffs verify setup.exe >verify.txt 2>&1 || fail "verify: $(cat verify.txt)"
grep -q "12 entries match the manifest, 13 entries with the manifest itself" verify.txt || fail "verify: $(cat verify.txt)"
ffs list --hashes setup.exe >hashes.txt || fail "list --hashes"
[ "$(clean hashes.txt | grep -c '^[0-9a-f]\{8\} \(stored\|1\|2\) [0-9]* [0-9]*$')" = 13 ] ||
  fail "list --hashes: $(cat hashes.txt)"

# extract into an empty folder gives back every file; named entries alone.
ffs extract setup.exe -o out >out.txt 2>err.txt || fail "extract: $(cat err.txt)"
[ "$(find out -type f | wc -l)" = 12 ] || fail "extract wrote $(find out -type f | wc -l) files, not 12"
for name in $entries; do
  cmp -s "$(file_of "$name")" "out/$(slashed "$name")" || fail "extracted $name differs"
done
ffs extract setup.exe -o some 'DOCS\Guide.txt' readme.txt >out.txt 2>err.txt || fail "extract of two: $(cat err.txt)"
[ "$(find some -type f | wc -l)" = 2 ] && cmp -s product/docs/guide.txt some/DOCS/Guide.txt ||
  fail "extract of two names wrote: $(find some -type f)"

# The entry offsets from the listing in directory order (header 16 bytes,
# 8 per directory entry, 8 before each entry's data): the middle byte of
# the entry of SIZE decoded bytes.
middle_of() {
  archive=$(od -An -tu4 -j $(($(wc -c <"$1") - 4)) -N4 "$1" | tr -d ' ')
  at=$((archive + 16 + 8 * 13))
  clean hashes.txt | while read -r hash method stored decoded; do
    if [ "$decoded" = "$2" ]; then echo $((at + 8 + stored / 2)); break; fi
    at=$((at + 8 + stored))
  done
}
flip() {
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 0x5A)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# A damaged entry: verify names it, extract writes nothing and says why.
cp setup.exe damaged.exe
flip damaged.exe "$(middle_of damaged.exe "$(wc -c <product/OpenSans-Regular.ttf | tr -d ' ')")"
ffs verify damaged.exe >out.txt 2>err.txt && fail "verify passes a damaged entry"
grep -q "damaged: .* is OpenSans-Regular.ttf)" err.txt || fail "verify does not name the damaged entry: $(cat err.txt)"
ffs extract damaged.exe -o broken >out.txt 2>err.txt && fail "extract of a damaged archive succeeded"
grep -q "damaged: .* is OpenSans-Regular.ttf); nothing written" err.txt || fail "extract of a damaged archive says: $(cat err.txt)"
[ -z "$(find broken -type f 2>/dev/null)" ] || fail "extract of a damaged archive wrote $(find broken -type f)"

# A script whose FILE LIST name climbs out of the folder: refused, nothing written.
mark=$(printf '\026')
mkdir -p evil/inner
printf '%sFILE LIST:first.txt,..\\escape.txt\r\n' "$mark" >evil/inner/install.dat
echo first >evil/inner/first.txt
echo escape >evil/escape.txt
(cd evil/inner && $emulator "$tool" pack -o ../evil.ffs install.dat first.txt '..\escape.txt') || fail "pack of evil.ffs"
ffs extract evil/evil.ffs -o landing >out.txt 2>err.txt && fail "extract of '..\\escape.txt' succeeded"
grep -q "'..\\\\escape.txt': .*outside the folder; nothing written" err.txt || fail "extract of '..\\escape.txt': $(cat err.txt)"
[ -z "$(find . -path ./evil -prune -o -name escape.txt -print)" ] || fail "escape.txt was written"
[ -z "$(find landing -type f 2>/dev/null)" ] || fail "a refused extract wrote $(find landing -type f)"
# An entry no name maps to keeps its hash; a name the archive lacks is said.
echo stray >evil/inner/stray.txt
(cd evil/inner && $emulator "$tool" pack -o ../stray.ffs install.dat stray.txt) || fail "pack of stray.ffs"
ffs list evil/stray.ffs >list.txt 2>err.txt || fail "list of stray.ffs: $(cat err.txt)"
grep -q '^ *6  stored  *6 .* [0-9a-f]\{8\} (no name in install.dat)' list.txt || fail "list of stray.ffs: $(cat list.txt)"
grep -q "names 'first.txt', which the archive lacks" err.txt || fail "list of stray.ffs says: $(cat err.txt)"

# The same product gives the same bytes: twice in a row, and from a copy at
# another path whose files have other times, built from another folder.
ffs build --stub stub.exe -o again.exe product/install.dat >/dev/null 2>err.txt || fail "second build: $(cat err.txt)"
mkdir -p elsewhere/deeper
cp -r product elsewhere/deeper/copy && cp stub.exe elsewhere/stub.exe
find elsewhere -exec touch -d '2001-02-03 04:05:06' {} +
(cd elsewhere && $emulator "$tool" build --stub stub.exe -o copy.exe -C deeper/copy deeper/copy/install.dat) \
  >/dev/null 2>err.txt || fail "build of the copy: $(cat err.txt)"
for other in again.exe elsewhere/copy.exe; do
  cmp -s setup.exe "$other" || fail "$other differs from setup.exe"
done

[ $failures = 0 ] && echo "ffs archive as a user sees it: all passed"
exit $((failures != 0))
