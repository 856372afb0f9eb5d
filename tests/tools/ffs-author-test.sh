#!/bin/sh
# The author's commands through the ffs tool's command line, on the sample
# product: check (a faulty script and a sound one), build (the program it
# writes read back with list and cat; nothing written for a faulty script),
# and preview (a PNG in the Linux build, a clear refusal in the Windows one).
# Usage: ffs-author-test.sh SCRATCH_DIR TOOL EXAMPLES_DIR [EMULATOR]
set -u
scratch=$1 tool=$2 examples=$3 emulator=${4:-}
failures=0

rm -rf "$scratch" && mkdir -p "$scratch/product" && cd "$scratch" || exit 1
# The sample product in one folder: its files, its payload, and stand-ins for
# the programs it names that the Windows build makes.
cp -r "$examples"/. "$examples"/payload/. product/ || exit 1
mkdir -p product/bin
for program in uninst.exe bin/argrecord.exe bin/selfreg.dll; do
  [ -e "product/$program" ] || printf 'MZ %s' "$program" >"product/$program"
done
printf 'MZ a setup program stub [BRND42]' >stub.exe

ffs() { $emulator "$tool" "$@"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Output as written, without the CRs of the Windows build.
clean() { tr -d '\r' <"$1"; }

ffs --help >help.txt 2>&1 || fail "--help exits non-zero"
for usage in "ffs check [-C DIR] install.dat" "ffs build [-C DIR]" "ffs preview [-C DIR] install.dat -o PNG"; do
  grep -qF -- "$usage" help.txt || fail "--help does not show '$usage'"
done

# help: every keyword listed, one keyword's entry, a refusal for a non-keyword.
ffs help >out.txt 2>err.txt || fail "help exits non-zero: $(cat err.txt)"
[ "$(grep -cE '^  [A-Z]' out.txt)" = 27 ] || fail "help does not list the 27 keywords: $(cat out.txt)"
ffs help install path >out.txt 2>err.txt || fail "help install path: $(cat err.txt)"
[ "$(head -n1 out.txt | tr -d '\r')" = "### INSTALL PATH" ] || fail "help install path prints: $(head -n3 out.txt)"
grep -q '^Example: `\\x16INSTALL PATH:' out.txt || fail "help install path shows no example"
ffs help INSTAL >out.txt 2>err.txt && fail "help of a word that is no keyword succeeded"
grep -q "'INSTAL' is no keyword" err.txt || fail "help INSTAL says: $(cat err.txt)"

# A faulty script: each problem on its line, exit 1.
mark=$(printf '\026')
printf '%sCOMPANY NAME:Acme\r\n%sFONT:0%sComfortaa-Bold.ttf\r\n%sBREAK :\r\n%sMESSAGE:gone.txt\r\n' \
  "$mark" "$mark" "$mark" "$mark" "$mark" >product/broken.dat
ffs check product/broken.dat >out.txt 2>err.txt
code=$?
[ $code = 1 ] || fail "check of a faulty script exits $code, not 1"
clean err.txt >problems.txt
cat >expected.txt <<EOF
product/broken.dat:2: FONT ID 0 is below 1 (the installer stops)
product/broken.dat:3: unknown keyword 'BREAK ': a blank next to the keyword belongs to it
product/broken.dat:4: MESSAGE file 'gone.txt': no file product/gone.txt
product/broken.dat: warning: no BREAK: the whole script runs before the installer's window is shown
EOF
grep -E 'broken\.dat' problems.txt | cmp -s expected.txt - || { fail "check of a faulty script said:"; cat problems.txt; }

# The sample product: no problem, one summary line.
ffs check -C product product/install.dat >out.txt 2>err.txt || fail "check of the sample product: $(cat err.txt)"
# (Only the tool's own lines count: under Wine the X server may add one of its own.)
grep -E 'install\.dat|^ffs:' err.txt | grep -v ': note: ' && fail "check of the sample product reports problems"
# The Windows build reads no fonts: it says that it skipped the screen checks.
if [ -n "$emulator" ]; then
  grep -q "install.dat: note: STRING faces and text extents are not checked" err.txt ||
    fail "the Windows check does not say it skipped the screen checks: $(cat err.txt)"
fi
grep -q "no errors" out.txt || fail "check of the sample product gives no summary: $(cat out.txt)"

# build: everything the script names, behind the stub.
ffs build --stub stub.exe --method best -o setup.exe product/install.dat >out.txt 2>err.txt ||
  fail "build of the sample product: $(cat err.txt)"
grep -q "^setup.exe: .* entries, " out.txt || fail "build gives no summary: $(cat out.txt)"
ffs cat setup.exe install.dat >script.out 2>err.txt || fail "cat install.dat: $(cat err.txt)"
cmp -s script.out product/install.dat || fail "the packed script differs from product/install.dat"
ffs cat setup.exe welcome.txt >welcome.out 2>err.txt && cmp -s welcome.out product/welcome.txt ||
  fail "the packed welcome.txt differs"
head -c 32 setup.exe | cmp -s - stub.exe || fail "setup.exe does not begin with the stub"

# A faulty script builds nothing.
ffs build --stub stub.exe -o broken.exe product/broken.dat >out.txt 2>err.txt && fail "build of a faulty script succeeded"
grep -q "errors in the script; nothing written" err.txt || fail "build of a faulty script says: $(cat err.txt)"
[ -e broken.exe ] && fail "build of a faulty script left broken.exe"

# preview
if [ -z "$emulator" ]; then
  ffs preview product/install.dat -o screen.png --size 640x480 >out.txt 2>err.txt || fail "preview: $(cat err.txt)"
  [ "$(head -c 4 screen.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "preview wrote no PNG"
  grep -q "640x480, 9 text items" out.txt || fail "preview says: $(cat out.txt)"
else
  ffs preview product/install.dat -o screen.png >out.txt 2>err.txt && fail "preview in the Windows build succeeded"
  grep -q "no preview" err.txt || fail "preview in the Windows build says: $(cat err.txt)"
fi

[ $failures = 0 ] && echo "ffs author commands: all passed"
exit $((failures != 0))
