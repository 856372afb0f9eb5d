#!/bin/sh
# Runs a test program under Wine with BRAMBLE_FULL_FILE naming a file on a
# full disk: a 64 KiB tmpfs where this machine allows mounting (the file can
# be removed again there), otherwise a link to /dev/full (a device, which
# refuses every write and cannot be removed). Usage: full-disk-run.sh WINE-RUN
# FOLDER PROGRAM [ARGS...]
set -u
wine_run=$1 folder=$2
shift 2
disk="$folder/full-disk"
mkdir -p "$disk"
umount "$disk" 2>/dev/null
if mount -t tmpfs -o size=64k bramble-full "$disk" 2>/dev/null; then
  head -c 65536 /dev/zero >"$disk/filler" 2>/dev/null
  export BRAMBLE_FULL_KIND=tmpfs
  file="$disk/payload.bin"
else
  export BRAMBLE_FULL_KIND=device
  file="$disk/full.bin"
  ln -sfn /dev/full "$file"
fi
export BRAMBLE_FULL_FILE="Z:$(printf '%s' "$file" | tr / '\\')"
"$wine_run" "$@"
status=$?
[ "$BRAMBLE_FULL_KIND" = tmpfs ] && umount "$disk"
exit $status
