# The installation itself, without a person: the sample product installed
# with -silent into a given folder and checked file by file (payload byte
# for byte, the brand stamp, the uninstaller's record, registry values, the
# group's links read from their bytes, the recorded program starts, the
# registered library), and the ways a silent run ends on a failure (exit 2).

fixtures() { echo "$E2E_BUILD/tests/ops/fixtures"; }
readers() { echo "$E2E_SOURCE/tests/e2e/fixtures"; }
programs_folder() { ls -d "$E2E_DRIVE_C"/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs | head -n1; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The branded sample product in $E2E_TMP/product/setup.exe.
sample_product() {
  mkdir -p "$E2E_TMP/product"
  bash "$E2E_SOURCE/examples/pack-product.sh" "$E2E_BUILD" "$E2E_TMP/product/setup.exe" wine "$E2E_EXE_ffs" \
    >"$E2E_TMP/pack.log" 2>&1 || fail "pack-product.sh failed: $(cat "$E2E_TMP/pack.log")"
  echo "$E2E_TMP/product/setup.exe"
}

test_sample_product_installs_silently_into_the_given_folder() {
  local setup dest group line script
  wine reg delete 'HKCU\Software\Fernhollow' /f >/dev/null 2>&1
  wine reg delete 'HKCU\Software\BrambleTest' /f >/dev/null 2>&1
  setup=$(sample_product)
  start setup "$setup" -silent '-dir=C:\Somewhere Else'
  expect_exit setup 0 120
  dest="$E2E_DRIVE_C/Somewhere Else"
  [ -z "$(ui windows | grep -i 'class=InstallGotClass')" ] || fail "a main window is left"

  # The payload, byte for byte; the listed file carries the brand text at its first marker.
  for f in readme.txt docs/guide.txt data/templates/daily.qwn; do
    cmp -s "$E2E_SOURCE/examples/payload/$f" "$dest/$f" || fail "$f differs from its source"
  done
  cmp -s "$(fixtures)/argrecord.exe" "$dest/bin/argrecord.exe" || fail "bin/argrecord.exe differs"
  cmp -s "$(fixtures)/selfreg.dll" "$dest/bin/selfreg.dll" || fail "bin/selfreg.dll differs"
  { printf 'Quillwort Notes 2.4\r\nThis copy is registered to: Licensed to Example Reader\0'
    tail -c +$((49 + 27 + 1)) "$E2E_SOURCE/examples/payload/registered.txt"; } >"$E2E_TMP/registered.txt"  # marker at 49
  cmp "$E2E_TMP/registered.txt" "$dest/registered.txt" >&2 || fail "registered.txt is not stamped at its marker"

  # The uninstaller: the program, "FFS?", the script scrambled, the program's size.
  python3 "$(readers)/uninst-record.py" "$dest/uninst.exe" "$E2E_TMP/script.dat" >"$E2E_TMP/record.txt" ||
    fail "no uninstaller record"
  check_eq "uninstaller record" "program_size=$(stat -c %s "$E2E_EXE_uninst") tag=FFS?" \
    "$(tr '\n' ' ' <"$E2E_TMP/record.txt" | sed 's/ $//')"
  cmp -s "$E2E_TMP/script.dat" "$E2E_SOURCE/examples/install.dat" || fail "the script copy differs from install.dat"
  head -c "$(stat -c %s "$E2E_EXE_uninst")" "$dest/uninst.exe" | cmp -s - "$E2E_EXE_uninst" ||
    fail "the uninstaller's program bytes differ"

  # Registry: the install path, the uninstall entry, the registered library.
  check_eq "Install Path" 'C:\Somewhere Else\' "$(reg_query 'HKCU\Software\Fernhollow\Quillwort Notes' 'Install Path')"
  check_eq "DisplayName" "Fernhollow Software Quillwort Notes" \
    "$(reg_query "$uninstall_key\\Fernhollow Software Quillwort Notes" DisplayName)"
  check_eq "UninstallString" 'C:\Somewhere Else\uninst.exe' \
    "$(reg_query "$uninstall_key\\Fernhollow Software Quillwort Notes" UninstallString)"
  check_eq "library registered" 'C:\Somewhere Else\bin\selfreg.dll' \
    "$(reg_query 'HKCU\Software\BrambleTest\SelfReg' Registered)"

  # The group and its links, read from their bytes.
  group="$(programs_folder)/Quillwort Notes"
  for line in \
    'Quillwort Notes|C:\Somewhere Else\bin\argrecord.exe|--notebook "My Notes"|0' \
    'Read Me|C:\Somewhere Else\readme.txt||0' \
    'Guide|C:\Somewhere Else\docs\guide.txt||1'; do
    IFS='|' read -r name target arguments icon <<<"$line"
    [ -f "$group/$name.lnk" ] || fail "no link $name.lnk in $group"
    check_eq "$name.lnk" "target=$target arguments=$arguments working=C:\\Somewhere Else\\ description=$name icon=$target icon_index=$icon" \
      "$(python3 "$(readers)/lnk-read.py" "$group/$name.lnk" | tr '\n' ' ' | sed 's/ $//')"
  done

  # EXECUTE: mode 0 expanded the parameters, mode 2 left them as written.
  wait_until 20 "two program starts recorded" '[ "$(wc -l <"$dest/bin/argrecord.txt")" = 2 ]'
  check_eq "recorded starts" 'C:\Somewhere Else\readme.txt|--first-run' \
    "$(cut -f1 "$dest/bin/argrecord.txt" | tr -d '\r' | sort -r | paste -sd'|')"
}

test_a_second_silent_run_takes_the_recorded_path() {
  local setup
  setup=$(sample_product)
  wine reg add 'HKCU\Software\Fernhollow\Quillwort Notes' /v 'Install Path' /d 'C:\Recorded\' /f >/dev/null 2>&1
  start setup "$setup" -silent -debug
  expect_exit setup 0 120
  [ -f "$E2E_DRIVE_C/Recorded/readme.txt" ] || fail "not installed into the recorded path"
  grep -q 'Install Quillwort Notes into C:\\Recorded\\' "$E2E_TMP/product/debug.log" || fail "the log does not name the path"
  wine reg delete 'HKCU\Software\Fernhollow\Quillwort Notes' /f >/dev/null 2>&1
  start setup "$setup" -silent -debug
  expect_exit setup 0 120
  grep -q 'Install Quillwort Notes into C:\\Program Files\\Fernhollow\\Quillwort Notes\\' "$E2E_TMP/product/debug.log" ||
    fail "without a record the proposal is not the default below Program Files"
}

test_silent_failures_end_with_exit_code_2_and_say_why() {
  local dir=$E2E_TMP/failing
  printf 'here\r\n' >"$E2E_TMP/here.txt"
  mkdir -p "$dir" && cp "$E2E_TMP/here.txt" "$dir/"
  own_product "$dir" "PRODUCT NAME:Failing" "FILE LIST:here.txt,missing.txt" "BREAK:" "INSTALL PATH:Where?" \
    "INSTALL:" "DONE:Never" -- here.txt
  start setup "$dir/setup.exe" -silent -debug '-dir=C:\Failing'
  expect_exit setup 2 60
  grep -q "Unable to get size for 'missing.txt'" "$dir/debug.log" || fail "the log does not name the missing entry"
  grep -q "Silent installation ended by a failed command" "$dir/debug.log" || fail "the log does not say the run ended"
  ! grep -q "Never" "$dir/debug.log" || fail "DONE ran after the failure"

  # An unbranded setup.exe refuses BRAND LIST with the TEXT before it, logged.
  own_product "$dir" "PRODUCT NAME:Unbranded" "BREAK:" "TEXT:No licence text" "BRAND LIST:here.txt" "DONE:Never" -- here.txt
  start setup "$dir/setup.exe" -silent -debug
  expect_exit setup 2 60
  grep -q "Box 'Installation Problem...': No licence text" "$dir/debug.log" || fail "the problem box is not in the log"
  grep -q "Unable to extract brand" "$dir/debug.log" || fail "the log does not say why"

  # A drive that does not exist; a -dir past the dialog's 143 characters.
  own_product "$dir" "PRODUCT NAME:Nowhere" "BREAK:" "INSTALL PATH:Where?" "DONE:Never" --
  start setup "$dir/setup.exe" -silent -debug '-dir=Q:\Nowhere'
  expect_exit setup 2 60
  grep -q "Box 'Installation Problem...': The drive you have selected cannot be located." "$dir/debug.log" ||
    fail "a missing drive is not refused"
  start setup "$dir/setup.exe" -silent -debug "-dir=C:\\$(printf '%141s' '' | tr ' ' d)"
  expect_exit setup 2 60
  grep -q "Destination too long" "$dir/debug.log" || fail "a long -dir is not refused"

  # Too little space: the size asked for is more than any drive here has.
  own_product "$dir" "PRODUCT NAME:Huge" "INSTALL SIZE:2147483647" "BREAK:" "INSTALL PATH:Where?" "DONE:Never" --
  start setup "$dir/setup.exe" -silent -debug '-dir=C:\Huge'
  expect_exit setup 2 60
  grep -q "does not have enough free space" "$dir/debug.log" || fail "too little space is not refused"
}

test_a_break_in_the_windowed_pass_ends_a_silent_run() {
  local dir=$E2E_TMP/paused
  own_product "$dir" "PRODUCT NAME:Paused" "BREAK:" "INSTALL PATH:Where?" "BREAK:" "DONE:Never" --
  start setup "$dir/setup.exe" -silent -debug '-dir=C:\Paused'
  expect_exit setup 0 60
  grep -q "Break Encountered" "$dir/debug.log" || fail "no BREAK in the log"
  ! grep -q "Never" "$dir/debug.log" || fail "the run went on past the BREAK"
  grep -q "Successful Exit" "$dir/debug.log" || fail "no orderly shutdown"
}

test_a_fatal_report_is_logged_without_its_box_and_exits_with_1() {
  local dir=$E2E_TMP/fatal long
  long=$(printf '%150s' '' | tr ' ' k)
  # Company and product name make one key name of 301 characters: no such key can be made.
  own_product "$dir" "COMPANY NAME:$long" "PRODUCT NAME:$long" "UNINSTALL NAME:uninst.exe" "BREAK:" \
    "INSTALL PATH:Where?" "DONE:Never" --
  start setup "$dir/setup.exe" -silent -debug '-dir=C:\Fatal'
  expect_exit setup 1 60
  grep -q "ABORT: Unable to create key 'Software\\\\Microsoft" "$dir/debug.log" || fail "the fatal report is not in the log"
  ! ui windows | grep -q "title=Internal error" || fail "the fatal box was shown"
}

test_done_without_uninstall_name_writes_no_uninstall_entry() {
  local dir=$E2E_TMP/plain
  wine reg delete "$uninstall_key\\BrambleTest Plain" /f >/dev/null 2>&1
  own_product "$dir" "COMPANY NAME:BrambleTest" "PRODUCT NAME:Plain" "BREAK:" "INSTALL PATH:Where?" \
    "DONE:Nothing to undo" --
  start setup "$dir/setup.exe" -silent -debug '-dir=C:\Plain'
  expect_exit setup 0 60
  grep -q "Box 'Installation Complete!': Nothing to undo" "$dir/debug.log" || fail "DONE's box is not in the log"
  ! reg_query "$uninstall_key\\BrambleTest Plain" DisplayName >/dev/null || fail "an uninstall entry was written"
}

# A full disk: a 64 KiB tmpfs as drive F: where this machine allows mounting,
# else a destination file linked to /dev/full. Either way INSTALL fails, says
# so, and leaves nothing that looks installed.
test_a_full_disk_fails_the_install_and_leaves_no_part_file() {
  local dir=$E2E_TMP/full disk=$E2E_TMP/full-disk target kind
  mkdir -p "$dir" "$disk"
  head -c 300000 /dev/urandom >"$dir/big.bin"
  if mount -t tmpfs -o size=64k bramble-e2e-full "$disk" 2>/dev/null; then
    kind=tmpfs
    ln -sfn "$disk" "$WINEPREFIX/dosdevices/f:"
    target='F:\Product'
  else
    kind=device
    mkdir -p "$E2E_DRIVE_C/FullDevice" && ln -sfn /dev/full "$E2E_DRIVE_C/FullDevice/big.bin"
    target='C:\FullDevice'
  fi
  own_product "$dir" "PRODUCT NAME:Full" "FILE LIST:big.bin" "BREAK:" "INSTALL PATH:Where?" "INSTALL:" "DONE:Never" \
    -- big.bin
  start setup "$dir/setup.exe" -silent -debug "-dir=$target"
  wait_exit setup 60
  local code=$EXIT_CODE
  if [ "$kind" = tmpfs ]; then
    [ -e "$disk/Product/big.bin" ] && left=yes || left=no
    rm -f "$WINEPREFIX/dosdevices/f:"
    umount "$disk"
    check_eq "a part file left on the full disk" no "$left"
  fi
  note "full disk: $kind"
  check_eq "exit code" 2 "$code"
  grep -q "Unable to write to file '$(printf '%s' "$target" | sed 's/\\/\\\\/g')\\\\big.bin'" "$dir/debug.log" ||
    fail "the log does not say the write failed"
  grep -q "Box 'Installation Problem...': Unable to create file" "$dir/debug.log" || fail "no problem box"
}
