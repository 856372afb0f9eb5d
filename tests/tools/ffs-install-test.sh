#!/bin/sh
# The tool as an author gets it: "cmake --install" into a fresh prefix and the
# Debian package that cpack makes, unpacked into a scratch root. From either,
# ffs build makes a setup program of the installed sample product without
# being told where the stub is, and ffs extract gives back the sample's files.
# Skipped (exit 77) when the win32 build that supplies the stubs is missing.
# Usage: ffs-install-test.sh SCRATCH_DIR BUILD_DIR WIN32_BUILD_DIR
set -u
scratch=$1 build=$2 win32=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ ! -f "$win32/installer/setup.exe" ] || [ ! -f "$win32/uninstaller/uninst.exe" ]; then
  echo "SKIP: no setup.exe and uninst.exe in $win32 (build the win32 preset first)"
  exit 77
fi
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1

# tries ROOT PREFIX: builds the installed sample with the installed tool.
tries() {
  root=$1 prefix=$2 what=$3
  share=$root$prefix/share/bramble
  for file in bin/ffs share/bramble/setup.exe share/bramble/uninst.exe share/bramble/sample/install.dat \
              share/doc/bramble/README.md; do
    [ -f "$root$prefix/$file" ] || fail "$what: no $prefix/$file"
  done
  cmp -s "$share/setup.exe" "$win32/installer/setup.exe" || fail "$what: setup.exe is not the win32 build's"
  mkdir -p "$what" && (cd "$what" && "$root$prefix/bin/ffs" build -o setup.exe "$share/sample/install.dat") \
    >"$what.out" 2>&1 || { fail "$what: ffs build: $(cat "$what.out")"; return; }
  stub=$(wc -c <"$share/setup.exe")
  head -c "$stub" "$what/setup.exe" | cmp -s - "$share/setup.exe" || fail "$what: the program does not begin with the installed stub"
  "$root$prefix/bin/ffs" extract "$what/setup.exe" -o "$what/files" >/dev/null 2>"$what.err" ||
    fail "$what: extract: $(cat "$what.err")"
  (cd "$what/files" && find . -type f) | while read -r file; do
    cmp -s "$what/files/$file" "$share/sample/$file" || fail "$what: extracted $file differs from the sample's"
  done
  [ "$(find "$what/files" -type f | wc -l)" = 12 ] || fail "$what: extracted $(find "$what/files" -type f | wc -l) files, not 12"
}

cmake --install "$build" --prefix "$scratch/prefix" >install.log 2>&1 || fail "cmake --install: $(tail -n5 install.log)"
tries "" "$scratch/prefix" installed

if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >cpack.log 2>&1 || fail "cpack: $(tail -n5 cpack.log)"
  deb=$(ls "$scratch"/package/bramble-tools_*.deb 2>/dev/null | head -n1)
  if [ -n "$deb" ]; then
    dpkg-deb -f "$deb" Depends | grep -q libfreetype || fail "the package does not depend on FreeType: $(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x"
    tries "$scratch/root" /usr packaged
  else
    fail "cpack made no bramble-tools package: $(tail -n5 cpack.log)"
  fi
fi

[ $failures = 0 ] && echo "installed ffs: all passed"
exit $((failures != 0))
