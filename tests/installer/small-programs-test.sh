#!/bin/sh
# The small Windows programs as they ship, read from their files: setup.exe
# within its size budget; neither program linked with mingw's own printf
# engine (their formats go to the system C library); each importing only DLLs
# that Windows always takes from its own folder (the KnownDLLs; comctl32 is
# not one and is loaded at run time); each linked for address-space
# randomisation (relocations, DllCharacteristics dynamic base | no-execute |
# terminal-server aware); each with its application manifest. And the
# format check of their build: a conversion the system C library lacks fails
# the compilation.
# Usage: small-programs-test.sh OBJDUMP CXX BRAMBLE_DIR SETUP_BUDGET SETUP.EXE UNINST.EXE
set -u
objdump=$1 cxx=$2 core=$3 budget=$4
shift 4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The same log call with a conversion msvcrt reads and with ones it lacks,
# compiled as the small programs compile.
for case in 'u:0' 'zu:1' 'hhd:1' 'jd:1'; do
  conversion=${case%%:*} refused=${case#*:}
  printf '#include "bramble-core.h"\nvoid f(unsigned value) { LogPrintf("%%%s\\n", value); }\n' "$conversion" >format.cpp
  if "$cxx" -std=c++20 -fsyntax-only -DBRAMBLE_MS_PRINTF=1 -Werror=format -I"$core" format.cpp >format.log 2>&1; then
    [ "$refused" = 0 ] || fail "LogPrintf(\"%$conversion\") compiles in the small programs' build"
  else
    [ "$refused" = 1 ] || fail "LogPrintf(\"%$conversion\") does not compile: $(cat format.log)"
    [ "$refused" = 0 ] || grep -q 'conversion type character' format.log ||
      fail "%$conversion is refused for another reason: $(cat format.log)"
  fi
done

# DLLs on the system's KnownDLLs list (32-bit), lower case.
known="advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll
shlwapi.dll user32.dll ws2_32.dll rpcrt4.dll imm32.dll psapi.dll setupapi.dll wldap32.dll sechost.dll
combase.dll shcore.dll nsi.dll normaliz.dll imagehlp.dll difxapi.dll clbcatq.dll msctf.dll gdiplus.dll"

size=$(stat -c %s "$1")
echo "setup.exe: $size bytes (budget $budget)"
[ "$size" -le "$budget" ] || fail "setup.exe has $size bytes, over its budget of $budget"

for program in "$@"; do
  name=$(basename "$program")
  map=${program%.exe}.map
  echo "$name: $(stat -c %s "$program") bytes"
  if [ ! -f "$map" ]; then
    fail "$name: no link map $map"
  else
    sed -n '/^Linker script and memory map/,$p' "$map" >linked.txt
    grep -q '__mingw_pformat' linked.txt && fail "$name: mingw's own printf engine (__mingw_pformat) is linked in"
    # Data the linker imports on its own needs the C runtime's start-up code
    # to fix it up, which these programs do not have: calling it crashes.
    grep -q '_fu[0-9]*_' linked.txt && fail "$name: auto-imported data: $(grep -o '_fu[0-9]*_[A-Za-z_]*' linked.txt | head -3)"
  fi

  "$objdump" -p "$program" >headers.txt 2>&1 || { fail "$name: objdump cannot read it"; continue; }
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' headers.txt | tr 'A-Z' 'a-z' | sort -u)
  echo "$name imports: $(echo $imports)"
  [ -n "$imports" ] || fail "$name: no import table found"
  for dll in $imports; do
    echo " $known " | tr '\n' ' ' | grep -q " $dll " || fail "$name imports $dll, which is not a known DLL"
  done

  flags=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' headers.txt)
  echo "$name DllCharacteristics: 0x$flags"
  for bit in 0040:dynamic-base 0100:no-execute 8000:terminal-server-aware; do
    value=$((0x${bit%%:*}))
    [ $(( 0x$flags & value )) -eq $value ] || fail "$name: DllCharacteristics 0x$flags lacks ${bit#*:}"
  done
  grep -q 'Base Relocation Directory' headers.txt && ! grep -q 'Entry 5 00000000 00000000' headers.txt ||
    fail "$name: no relocation table"
  grep -q 'requestedExecutionLevel' "$program" || fail "$name: no application manifest"
done

[ $failures -eq 0 ] && echo "All checks passed."
exit $((failures > 0))
