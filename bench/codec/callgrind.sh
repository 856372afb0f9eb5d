#!/bin/sh
# Instructions per output byte of both decoders (callgrind, one in-memory
# decode of each corpus sample) beside liblhasa's -lh1- decoder on the same
# samples, and the method-2 packed sizes beside the -lh1- packed sizes.
# Not a test. Needs valgrind, and liblhasa-dev for the side-by-side figures.
#
#   bench/codec/callgrind.sh BUILD_DIR [CORPUS_DIR]
#
# BUILD_DIR is a native build with benchmarks on (it holds bench/codec/codec_measure).
# CORPUS_DIR defaults to shared/corpus beside the repository (../shared/corpus
# from its top).
set -eu
build=${1:?usage: callgrind.sh BUILD_DIR [CORPUS_DIR]}
top=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${2:-$top/../shared/corpus}
measure=$build/bench/codec/codec_measure
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -lh1- payload sizes of the corpus (its README), for the size comparison.
lh1_size() {
  case $1 in text) echo 1737468 ;; exe) echo 2324789 ;; mixed) echo 8986057 ;; esac
}

# Instructions counted inside the toggled function.
count() {
  toggle=$1
  shift
  out=$work/cg.out
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no "--toggle-collect=$toggle" \
    "$@" >/dev/null 2>"$work/cg.err" || { cat "$work/cg.err" >&2; return 1; }
  sed -n 's/^summary: *//p' "$out"
}

lhdec=
if pkg-config --exists liblhasa 2>/dev/null; then
  lhdec=$work/lhdec
  cc -O2 -o "$lhdec" "$corpus/tools/lhdec.c" $(pkg-config --cflags --libs liblhasa)
fi

printf '%-6s %12s %12s %8s %10s %10s %10s %10s %8s\n' sample bytes method2 vs_lh1 m2_ins/B m1_ins/B lhasa/B noCRC/B m2/noCRC
for name in text exe mixed; do
  file=$corpus/$name.bin
  [ -f "$file" ] || continue
  bytes=$(stat -c %s "$file")
  # Pack natively; only the one decode runs under valgrind.
  packed=$("$measure" "$file" 2 1 "$work/m2" | sed -n 's/.* payload=\([0-9]*\).*/\1/p')
  "$measure" "$file" 1 1 "$work/m1" >/dev/null
  m2=$(count DecodeOnce "$measure" --decode-once "$work/m2" "$file")
  m1=$(count DecodeOnce "$measure" --decode-once "$work/m1" "$file")
  if [ -n "$lhdec" ]; then
    lh=$(count decode_once "$lhdec" "$corpus/$name.lh1.lzh" 0)
  else
    lh=0
  fi
  awk -v n="$name" -v b="$bytes" -v p="$packed" -v l="$(lh1_size "$name")" -v m2="$m2" -v m1="$m1" -v lh="$lh" 'BEGIN {
    lhb = lh / b; nocrc = lhb - 10;  # liblhasa spends about 10 per byte on its CRC-16
    printf "%-6s %12d %12d %8.4f %10.1f %10.1f %10.1f %10.1f %8.3f\n", n, b, p, p / l, m2 / b, m1 / b, lhb, nocrc, (lh ? (m2 / b) / nocrc : 0)
  }'
done
