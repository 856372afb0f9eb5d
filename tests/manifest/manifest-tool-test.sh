#!/bin/sh
# The manifest through the ffs tool: "pack --manifest" and "verify" on bare
# archives and setup programs, every entry still read as before, and the
# refusals of verify (no manifest, a changed byte in any entry, a cut file)
# and of pack (a file named like the manifest).
# Usage: manifest-tool-test.sh SCRATCH_DIR TOOL [EMULATOR]
set -u
scratch=$1
tool=$2
emulator=${3:-}
failures=0

rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1

ffs() { $emulator "$tool" "$@"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect_fail WHAT PATTERN COMMAND...: the command fails and its error names PATTERN.
expect_fail() {
    what=$1; pattern=$2; shift 2
    if "$@" >out.txt 2>err.txt; then fail "$what: succeeded"; return; fi
    grep -q -- "$pattern" err.txt || fail "$what: error does not mention '$pattern': $(cat err.txt)"
}
# flip FILE OFFSET: inverts the bits of one byte.
flip() {
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

mkdir -p in
i=0; while [ $i -lt 300 ]; do echo "line $i of a text that repeats itself"; i=$((i + 1)); done >in/text.txt
head -c 2000 /dev/urandom >in/random.bin
printf 'MZ a setup program stub' >stub.exe

for options in "" "--stub stub.exe --turbo" "--exact-case"; do
    what="pack --manifest $options"
    # shellcheck disable=SC2086
    ffs pack -o out.ffs --manifest --method best $options -C in text.txt random.bin || { fail "$what"; continue; }
    ffs verify out.ffs >verify.txt 2>&1 || fail "$what: verify: $(cat verify.txt)"
    grep -q "2 entries match the manifest" verify.txt || fail "$what: verify says $(cat verify.txt)"
    [ "$(ffs list --hashes out.ffs | wc -l)" -eq 3 ] || fail "$what: list does not show the two files and the manifest"
    ffs cat out.ffs text.txt | cmp -s - in/text.txt || fail "$what: text.txt reads back wrong"
    ffs cat out.ffs random.bin | cmp -s - in/random.bin || fail "$what: random.bin reads back wrong"
done

# Damage in each kind of entry, and a cut, found by verify. The entries'
# places come from a fresh bare archive: header 16 bytes, directory 3 x 8.
ffs pack -o good.ffs --manifest --method best -C in text.txt random.bin || fail "pack good.ffs"
size=$(wc -c <good.ffs)
for at in 48 $((size / 2)) $((size - 3)); do
    cp good.ffs bad.ffs && flip bad.ffs "$at"
    expect_fail "a byte changed at $at" "bad.ffs: damaged: FFS: " ffs verify bad.ffs
done
head -c $((size - 100)) good.ffs >cut.ffs
expect_fail "a cut archive" "cut.ffs: damaged: FFS: Entry .* cut short" ffs verify cut.ffs

ffs pack -o plain.ffs -C in text.txt random.bin || fail "pack without --manifest"
expect_fail "no manifest" "plain.ffs: no integrity manifest" ffs verify plain.ffs
expect_fail "not an archive" "stub.exe: not an FFS archive" ffs verify stub.exe

# Only where '?' may stand in a file name: Windows refuses it, which is why
# the manifest is named so.
[ -z "$emulator" ] && cp in/text.txt 'in/?FFS-MANIFEST?' 2>/dev/null &&
    expect_fail "a file named like the manifest" "same hash as the manifest entry" \
        ffs pack -o named.ffs --manifest -C in text.txt '?FFS-MANIFEST?'

[ $failures -eq 0 ] && echo "manifest tool: all checks passed"
exit $((failures > 0))
