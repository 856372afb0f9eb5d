#!/usr/bin/env bash
# Packs the sample product into a branded setup.exe: the files of examples/
# (script, texts, fonts, payload/) and the programs of ours that the win32
# build makes (an argument recorder, a self-registering library and the
# uninstaller uninst.exe), behind the build's setup stub.
#
#   pack-product.sh WIN32-BUILD OUT [FFS-COMMAND...]
#
# FFS-COMMAND runs the ffs tool (default: build/native/tools/ffs beside the
# win32 build; the e2e cases pass "wine .../ffs.exe"). It runs inside a
# staging folder with relative names, so both kinds of ffs read the same.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
out=$2
shift 2
[ $# -gt 0 ] || set -- "$build/../native/tools/ffs"
[ -e "$1" ] && set -- "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" "${@:2}"  # it runs in the staging folder
brand="Licensed to Example Reader"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$here"/{install.dat,welcome.txt,licence.txt,Comfortaa-Bold.ttf,OpenSans-Regular.ttf} "$stage"
cp -r "$here"/payload/. "$stage"
mkdir -p "$stage/bin"
fixtures=$build/tests/ops/fixtures
cp "$fixtures/argrecord.exe" "$fixtures/selfreg.dll" "$stage/bin"
cp "$build/uninstaller/uninst.exe" "$stage/uninst.exe"
cp "$build/installer/setup.exe" "$stage/stub.exe"

(cd "$stage" &&
  "$@" pack -o setup.exe --stub stub.exe --method best --manifest \
    install.dat welcome.txt licence.txt Comfortaa-Bold.ttf OpenSans-Regular.ttf uninst.exe \
    readme.txt registered.txt 'docs\guide.txt' 'data\templates\daily.qwn' 'bin\argrecord.exe' 'bin\selfreg.dll' &&
  "$@" brand setup.exe "$brand") >/dev/null
cp "$stage/setup.exe" "$out"
