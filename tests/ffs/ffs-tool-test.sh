#!/bin/sh
# Drives the ffs tool through its command line: pack, list, cat, encode,
# decode and brand, and the failures that must name the file, exit non-zero
# and leave nothing half-written.
# Usage: ffs-tool-test.sh SCRATCH_DIR TOOL [EMULATOR]
# Under an emulator (Wine), where every start of the tool costs a second or
# more, a shorter round of the same checks runs.
set -u
scratch=$1
tool=$2
emulator=${3:-}
failures=0
full() { [ -z "$emulator" ]; }

rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1

ffs() { $emulator "$tool" "$@"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect_fail WHAT PATTERN COMMAND...: the command fails and its error names PATTERN.
expect_fail() {
    what=$1; pattern=$2; shift 2
    if "$@" >out.txt 2>err.txt; then fail "$what: succeeded"; return; fi
    grep -q -- "$pattern" err.txt || fail "$what: error does not mention '$pattern': $(cat err.txt)"
}

# Inputs of different shapes.
mkdir -p in/sub
printf 'hello world\n' >in/a.txt
i=0; while [ $i -lt 400 ]; do echo "line $i of a text that repeats itself quite a bit"; i=$((i + 1)); done >in/sub/text.txt
head -c 3000 /dev/urandom >in/random.bin
printf 'FFC@ begins like a stream' >in/tagged.bin
printf 'MZ a setup program stub' >stub.exe

# --help: the general usage, and each command's own, which opens with the
# synopsis the general usage shows for it.
ffs --help >help.txt 2>&1 || fail "--help exits non-zero"
grep -q "ffs pack -o OUT" help.txt || fail "--help shows no usage"
commands="pack list cat extract encode decode brand verify check build preview help"
full || commands="list extract"
for command in $commands; do
    ffs "$command" --help >own.txt 2>&1 || fail "$command --help exits non-zero"
    synopsis=$(tr -d '\r' <help.txt | sed -n "s/^  \(ffs $command .*\)/\1/p")
    [ -n "$synopsis" ] || fail "--help shows no synopsis of $command"
    tr -d '\r' <own.txt | head -n1 | grep -qxF "Usage: $synopsis" ||
        fail "$command --help does not open with 'Usage: $synopsis': $(head -n1 own.txt)"
    cmp -s own.txt help.txt && fail "$command --help prints the general usage"
done

# pack, list, cat with every method, bare and behind a stub.
names="a.txt sub\\text.txt random.bin tagged.bin"
methods="stored 1 2 best"; stubs="none stub"
full || { methods="best"; stubs="stub"; }
for method in $methods; do
    for stub in $stubs; do
        if [ "$stub" = stub ]; then stub="--stub stub.exe"; else stub=""; fi
        what="pack --method $method $stub"
        # shellcheck disable=SC2086
        ffs pack -o out.ffs $stub --method $method -C in $names || { fail "$what"; continue; }
        ffs list --hashes out.ffs >list.txt || fail "$what: list"
        [ "$(wc -l <list.txt)" -eq 4 ] || fail "$what: list has $(wc -l <list.txt) lines"
        for name in a.txt 'SUB\TEXT.TXT' Random.bin tagged.bin; do
            file=in/$(echo "$name" | tr '\\' / | tr A-Z a-z)
            ffs cat out.ffs "$name" >cat.out || fail "$what: cat $name"
            cmp -s cat.out "$file" || fail "$what: cat $name differs"
        done
        if [ -n "$stub" ]; then
            head -c 23 out.ffs | cmp -s - stub.exe || fail "$what: the stub is not at the start"
        fi
    done
    # Every method column is one of the three; stored only where asked or best.
    awk '{print $2}' list.txt | grep -qv '^\(stored\|1\|2\)$' && fail "--method $method: bad method column"
    case $method in
        1) [ "$(awk '$2 == "1"' list.txt | wc -l)" -eq 4 ] || fail "--method 1 did not use method 1" ;;
        2) [ "$(awk '$2 == "2"' list.txt | wc -l)" -eq 4 ] || fail "--method 2 did not use method 2" ;;
        stored) [ "$(awk '$2 == "stored"' list.txt | wc -l)" -eq 3 ] || fail "--method stored stored $(awk '$2 == "stored"' list.txt | wc -l) entries" ;;
    esac
done
# best: random bytes stay stored, repetitive text is compressed.
if full; then
ffs pack -o best.ffs --method best -C in random.bin sub/text.txt >/dev/null
ffs list --hashes best.ffs >list.txt
grep -q " stored 3000 3000$" list.txt || fail "best did not store random bytes: $(cat list.txt)"
text_size=$(wc -c <in/sub/text.txt | tr -d ' ')
grep -q " [12] [0-9]* $text_size\$" list.txt || fail "best did not compress the text: $(cat list.txt)"

# Names without --exact-case are found in any case; with it, only as written.
if full; then
ffs pack -o case.ffs --exact-case -C in a.txt || fail "pack --exact-case"
ffs cat case.ffs a.txt >/dev/null || fail "--exact-case: exact name not found"
expect_fail "--exact-case: other case" "A.TXT" ffs cat case.ffs A.TXT
fi

fi

# encode and decode single streams.
files="in/a.txt in/sub/text.txt in/random.bin"
full || files="in/sub/text.txt"
for method in 1 2; do
    for file in $files; do
        ffs encode --method $method "$file" stream.bin || { fail "encode $method $file"; continue; }
        head -c 4 stream.bin | grep -q "FFC" || fail "encode $method $file: no tag"
        ffs decode stream.bin back.bin || fail "decode $method $file"
        cmp -s back.bin "$file" || fail "decode $method $file differs"
    done
done

# brand: the 80-byte field is "[BRND42]", 71 spaces and a zero byte.
field="[BRND42]$(printf '%71s' '')"
make_program() { { printf 'MZ code before'; printf '%s\000' "$field"; printf 'data after [BRND42] the field'; } >"$1"; }
make_program setup.exe
ffs brand setup.exe "Licensed to Example Ltd." || fail "brand"
[ "$(wc -c <setup.exe)" -eq 123 ] || fail "brand changed the program's size"
{ printf 'MZ code before'; printf 'Licensed to Example Ltd.'; head -c 56 /dev/zero; printf 'data after [BRND42] the field'; } >expected.exe
cmp -s setup.exe expected.exe || fail "brand wrote the wrong bytes"
full && expect_fail "brand twice" "setup.exe" ffs brand setup.exe "Again"
make_program setup.exe
cp setup.exe before.exe
expect_fail "brand text of 80 characters" "79" ffs brand setup.exe "$(printf '%80s' '' | tr ' ' x)"
cmp -s setup.exe before.exe || fail "a refused brand changed the program"
if full; then
ffs brand setup.exe "$(printf '%79s' '' | tr ' ' y)" || fail "brand text of 79 characters"
expect_fail "brand without a field" "stub.exe" ffs brand stub.exe "text"
fi

# brand refuses texts that would leave the program unbranded for the
# installer (or lose its field), and changes nothing then.
make_program setup.exe
cp setup.exe before.exe
expect_fail "brand with an empty text" "empty" ffs brand setup.exe ""
expect_fail "brand with the marker" "BRND42" ffs brand setup.exe "[BRND42] Example"
cmp -s setup.exe before.exe || fail "a refused brand changed the program"
# Through a symbolic link, the program it names is branded and the link stays.
if full; then
ln -s setup.exe link.exe
ffs brand link.exe "Through a link" || fail "brand through a link"
[ -L link.exe ] || fail "brand replaced the link"
grep -q "Through a link" setup.exe || fail "brand through a link left the program unbranded"
fi

# pack refuses an output that is also one of its inputs or its stub.
cp in/a.txt own.txt
expect_fail "pack over its input" "also an input" ffs pack -o own.txt own.txt
expect_fail "pack over its stub" "also the stub" ffs pack -o stub.exe --stub stub.exe -C in a.txt
cmp -s own.txt in/a.txt || fail "a refused pack replaced its input"
head -c 23 stub.exe | cmp -s - stub.exe || fail "a refused pack replaced its stub"

# Damaged archives of one entry A.TXT (hash 968d9a34, FFS_NOCASE): the reason
# reaches standard error, nothing is allocated for sizes that cannot be real.
hex() { for h in "$@"; do printf "\\$(printf %03o "0x$h")"; done; }
header() { hex 46 46 53 21 01 00 00 00 fe ff ff ff 02 00 00 00 34 9a 8d 96 18 00 00 00 34 9a 8d 96; }
# claim | stored size | data | reason
while IFS='|' read -r what size data reason; do
    # shellcheck disable=SC2086
    { header; hex $size; hex $data; } >damaged.ffs
    ffs list --hashes damaged.ffs >list.txt 2>err.txt && fail "list of $what succeeded"
    grep -q "^968d9a34 damaged$" list.txt || fail "list of $what: $(cat list.txt)"
    grep -q "$reason" err.txt || fail "list of $what: no reason: $(cat err.txt)"
    expect_fail "cat of $what" "$reason" ffs cat damaged.ffs a.txt
done <<'CASES'
stored 300 MB in 20 bytes|00 00 c0 12|61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71 72 73 74|Entry cut short
method 2 of 1 GiB|0c 00 00 00|46 46 43 40 ff ff ff bf 00 00 00 00|too large
method 1 of 1 GiB|0c 00 00 00|46 46 43 21 00 00 00 40 01 00 00 00|too large
CASES

# Streams whose headers claim 1 GiB are refused before anything is allocated.
hex 46 46 43 40 ff ff ff bf >huge2.bin
expect_fail "decode of a method-2 header of 1 GiB" "decode to at most 0" ffs decode huge2.bin back.bin
{ hex 46 46 43 21 00 00 00 40; hex 01 00 00 00; } >huge1.bin
expect_fail "decode of a method-1 header of 1 GiB" "at most $((127 << 20)) bytes" ffs decode huge1.bin back.bin
[ -e back.bin ] && [ "$(wc -c <back.bin)" -gt 100000 ] && fail "a refused decode wrote its output"

# A directory where a file belongs says so.
mkdir -p folder.ffs
expect_fail "list of a directory" "is a directory" ffs list folder.ffs
expect_fail "cat of a directory" "is a directory" ffs cat folder.ffs a.txt
expect_fail "decode of a directory" "is a directory" ffs decode folder.ffs back.bin
expect_fail "pack of a directory" "is a directory" ffs pack -o new.ffs -C . in

# Failures name the file and leave no output behind.
cp out.ffs best.ffs
cp best.ffs kept.ffs
expect_fail "pack of a missing file" "in/missing.txt" ffs pack -o kept.ffs -C in a.txt missing.txt
cmp -s kept.ffs best.ffs || fail "a failed pack changed the existing output"
if full; then
expect_fail "pack of an empty file" "empty" sh -c ": >in/empty.txt && $emulator '$tool' pack -o new.ffs -C in empty.txt"
expect_fail "pack of the same name twice" "same hash" ffs pack -o new.ffs -C in a.txt a.txt
expect_fail "pack --method 3" "method" ffs pack -o new.ffs --method 3 -C in a.txt
[ -e new.ffs ] && fail "a failed pack left new.ffs"
expect_fail "list of a text file" "in/a.txt" ffs list in/a.txt
expect_fail "cat of a missing entry" "nothing.txt" ffs cat best.ffs nothing.txt
expect_fail "decode of plain bytes" "in/a.txt" ffs decode in/a.txt back.bin
expect_fail "encode of a missing file" "nofile" ffs encode --method 2 nofile out.bin
expect_fail "unknown command" "frobnicate" ffs frobnicate
fi
ls ./*.tmp* in/*.tmp* >/dev/null 2>&1 && fail "temporary files left behind: $(ls ./*.tmp* in/*.tmp*)"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all ffs tool checks passed"
