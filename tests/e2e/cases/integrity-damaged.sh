# The integrity check at start-up: a product packed with "ffs pack --manifest"
# and then damaged (one byte inside a compressed payload entry, inside a
# stored entry, inside install.dat, or the file cut in the middle) is refused
# before anything reaches the disk: silently with exit code 2 and the damaged
# message in the log, interactively with the damaged box. The same product
# undamaged installs, and so does one packed without the manifest.

readonly DAMAGED="The installation file has been damaged, please download a new copy."

# Writes DIR/install.dat: one command per argument, its own arguments
# separated by '|' (written as 0x16), each line ended by CR LF.
write_script() {
  local dir=$1 line
  shift
  mkdir -p "$dir" && : >"$dir/install.dat"
  for line in "$@"; do printf '\x16%s\r\n' "${line//|/$'\x16'}" >>"$dir/install.dat"; done
}

# The product: a font written to the temporary folder in the first pass, a
# text that compresses (method 2) and random bytes that do not (stored).
make_product() {
  local dir=$1 i
  write_script "$dir" "PRODUCT NAME:Integrity Test" "FONT:1|integrity.ttf" \
    "FILE LIST:notes.txt,noise.bin" "BREAK:" "INSTALL PATH:Where?" "INSTALL:" "DONE:Installed"
  cp "$E2E_SOURCE/examples/Comfortaa-Bold.ttf" "$dir/integrity.ttf"
  for i in $(seq 1 400); do echo "note $i: the same words again and again"; done >"$dir/notes.txt"
  head -c 3001 /dev/urandom >"$dir/noise.bin"
}

# Packs DIR's product behind the stub into DIR/setup.exe with the extra
# options given (--manifest or none).
pack_product() {
  local dir=$1
  shift
  cp "$E2E_EXE_setup" "$dir/stub.exe"
  (cd "$dir" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe --method best "$@" \
    install.dat integrity.ttf notes.txt noise.bin) >"$E2E_TMP/pack.log" 2>&1 ||
    fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
}

# The offset of the middle data byte of the entry whose decoded size is SIZE
# (sizes are told apart by "ffs list --hashes"; records follow the directory in its
# order, each 8 bytes before its data).
middle_of_entry() {
  local file=$1 size=$2 archive count offset hash method stored decoded
  archive=$(od -An -tu4 -j $(($(stat -c %s "$file") - 4)) -N4 "$file" | tr -d ' ')
  count=$(od -An -tu4 -j $((archive + 4)) -N4 "$file" | tr -d ' ')
  offset=$((archive + 16 + 8 * count))
  while read -r hash method stored decoded; do
    if [ "$decoded" = "$size" ]; then echo $((offset + 8 + stored / 2)); return 0; fi
    offset=$((offset + 8 + stored))
  done < <(wine "$E2E_EXE_ffs" list --hashes "$file" | tr -d '\r')
  return 1
}

flip_byte() {
  local file=$1 at=$2 byte
  byte=$(od -An -tu1 -j "$at" -N1 "$file" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 0x5A)))" | dd of="$file" bs=1 seek="$at" conv=notrunc 2>/dev/null
}

# FONT writes below it, into a folder of the run's own (bramble-*).
temp_dir() { ls -d "$E2E_DRIVE_C"/users/*/Temp | head -n1; }

# Runs DIR/setup.exe silently into C:\Integrity and checks the outcome:
# "refused" or "installed".
run_silent() {
  local dir=$1 expected=$2 dest=$E2E_DRIVE_C/Integrity log
  rm -rf "$dest" "$dir/debug.log" "$(temp_dir)"/bramble-*
  start setup "$dir/setup.exe" -silent -debug '-dir=C:\Integrity'
  if [ "$expected" = refused ]; then
    expect_exit setup 2 60
    log=$(tr -d '\r' <"$dir/debug.log")
    check_match "damaged message in the log" "$DAMAGED" "$log"
    [ ! -e "$dest" ] || fail "files appeared in the destination: $(ls -R "$dest")"
    ! ls "$(temp_dir)"/bramble-*/integrity.ttf >/dev/null 2>&1 || fail "the font was written before the check"
  else
    expect_exit setup 0 60
    cmp -s "$dest/notes.txt" "$dir/notes.txt" || fail "notes.txt not installed"
    cmp -s "$dest/noise.bin" "$dir/noise.bin" || fail "noise.bin not installed"
  fi
}

# Runs DIR/setup.exe interactively and expects the damaged box.
run_interactive_refused() {
  local dir=$1 dlg
  start setup "$dir/setup.exe"
  dlg=$(ui wait-window -title "Installation Problem..." -class "#32770" -timeout 30)
  check_eq "box" "$DAMAGED" "$(ui text "$dlg" 65535)"
  ui click "$dlg" 1
  expect_exit setup 0
}

test_damaged_products_are_refused_before_anything_is_written() {
  local dir=$E2E_TMP/p good damage at
  make_product "$dir"
  pack_product "$dir" --manifest
  good=$dir/good.exe
  mv "$dir/setup.exe" "$good"
  wine "$E2E_EXE_ffs" verify "$good" >/dev/null 2>&1 || fail "ffs verify refuses the undamaged product"
  for damage in compressed stored script cut; do
    note "damage: $damage"
    cp "$good" "$dir/setup.exe"
    case $damage in
      compressed) at=$(middle_of_entry "$dir/setup.exe" "$(stat -c %s "$dir/notes.txt")") ;;
      stored) at=$(middle_of_entry "$dir/setup.exe" 3001) ;;
      script) at=$(middle_of_entry "$dir/setup.exe" "$(stat -c %s "$dir/install.dat")") ;;
      # In the middle of the archive: a program cut short does not start at all.
      cut)
        at=$(od -An -tu4 -j $(($(stat -c %s "$good") - 4)) -N4 "$good" | tr -d ' ')
        head -c $(((at + $(stat -c %s "$good")) / 2)) "$good" >"$dir/setup.exe" ;;
    esac
    if [ "$damage" != cut ]; then
      [ -n "$at" ] || fail "no $damage entry found in the listing"
      flip_byte "$dir/setup.exe" "$at"
    fi
    ! wine "$E2E_EXE_ffs" verify "$dir/setup.exe" >/dev/null 2>&1 || fail "ffs verify passes the $damage damage"
    run_silent "$dir" refused
    run_interactive_refused "$dir"
  done
  cp "$good" "$dir/setup.exe"
  run_silent "$dir" installed
}

test_a_product_without_the_manifest_still_installs() {
  local dir=$E2E_TMP/p
  make_product "$dir"
  pack_product "$dir"
  run_silent "$dir" installed
}
