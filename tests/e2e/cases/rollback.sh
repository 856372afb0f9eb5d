# All or nothing: an installation that ends early leaves the machine as it
# found it. For each way of ending early a snapshot of the destination tree
# (every file's bytes), of the registry keys the product touches and of its
# Start-menu group is taken before the run and compared with one after it; a
# file of the user's that the payload replaced has its old bytes back. Then
# files in use (interactive Retry, silent replacement at the next restart with
# exit code 3010), an upgrade v1 -> v2 -> uninstall, and two installers of
# one product started together.

readonly UNINSTALL_ROOT='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
readonly SELFREG_KEY='HKCU\Software\BrambleTest\SelfReg'
readonly SESSION_MANAGER='HKLM\System\CurrentControlSet\Control\Session Manager'

programs_folder() { ls -d "$E2E_DRIVE_C"/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs | head -n1; }
fixtures() { echo "$E2E_BUILD/tests/ops/fixtures"; }
holdopen() { echo "$E2E_BUILD/tests/uninstaller/holdopen.exe"; }

# own_product for names with the macro $3 (the installer's folder): the
# payload is packed from DIR/src, setup.exe lands in DIR, so that the files go
# below DIR.
payload_beside_setup() {
  local dir=$1
  shift
  own_product "$dir/src" "$@"
  mv "$dir/src/setup.exe" "$dir/setup.exe"
}

# Every entry of the folders (Unix paths; missing ones say so) with each
# file's bytes as a checksum, then the registry keys (Windows paths) with all
# their subkeys and values.
snapshot() {
  local item
  for item in "$@"; do
    case $item in
    HK*) echo "== $item"; wine reg query "$item" /s 2>/dev/null | tr -d '\r' || echo "(no key)" ;;
    *)
      echo "== $item"
      if [ -d "$item" ]; then
        (cd "$item" && find . -printf '%y %p\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
      else
        echo "(no folder)"
      fi
      ;;
    esac
  done
}

# Fails naming the first difference between two snapshots.
check_same_snapshot() {
  local what=$1 before=$2 after=$3
  diff "$before" "$after" >"$E2E_TMP/snapshot.diff" || fail "$what: the machine differs after the run: $(head -c 1500 "$E2E_TMP/snapshot.diff")"
}

# The product every silent case installs into C:\Rollback\<case>: a user's
# file the payload replaces (user.txt) and one it does not touch (mine.txt)
# are there before; the product's registry key holds an earlier Install Path
# and a value of the user's.
prepare_case() {
  local name=$1
  dest=$E2E_DRIVE_C/Rollback/$name
  rm -rf "$dest" && mkdir -p "$dest"
  printf 'the user'"'"'s own version\r\n' >"$dest/user.txt"
  printf 'not the payload\r\n' >"$dest/mine.txt"
  wine reg delete "HKCU\\Software\\BrambleRollback" /f >/dev/null 2>&1
  wine reg add "HKCU\\Software\\BrambleRollback\\$name" /v 'Install Path' /d 'C:\Earlier\' /f >/dev/null 2>&1
  wine reg add "HKCU\\Software\\BrambleRollback\\$name" /v Colour /d blue /f >/dev/null 2>&1
  wine reg delete "$UNINSTALL_ROOT\\BrambleRollback $name" /f >/dev/null 2>&1
  wine reg delete "$SELFREG_KEY" /f >/dev/null 2>&1
  rm -rf "$(programs_folder)/Rollback $name"
}

# The payload of every case: a new user.txt, files in new folders, a program
# and a self-registering library; big.bin only where a case wants it.
make_payload() {
  local dir=$1
  mkdir -p "$dir/docs/deep" "$dir/bin"
  printf 'the product'"'"'s version\r\n' >"$dir/user.txt"
  printf 'guide\r\n' >"$dir/docs/deep/guide.txt"
  cp "$(fixtures)/selfreg.dll" "$dir/bin/selfreg.dll"
  cp "$E2E_EXE_uninst" "$dir/uninst.exe"
}

# Each way of ending early, silent: the script, then what the log must say.
# Every script installs files (one replacing user.txt) and folders, records
# Install Path; the later ones also make the group with a link, register the
# library and write the uninstall entry before the failure.
test_each_early_end_leaves_the_machine_as_it_was() {
  local name dir before after code expect_code expect_log dest long
  long=$(printf '%150s' '' | tr ' ' k)
  local common=("COMPANY NAME:BrambleRollback" "UNINSTALL NAME:uninst.exe")
  local -a files=(user.txt 'docs\deep\guide.txt' 'bin\selfreg.dll' uninst.exe)
  local -a after_install=("CREATE GROUP:Rollback NAME" "ADD ITEM:0|user.txt||Read me" "OLE:REGISTER|bin\\selfreg.dll")
  for name in FolderInTheWay Missing AfterRegistry Fatal; do
    SCOPE="$name"
    dir=$E2E_TMP/$name
    rm -rf "$dir" && mkdir -p "$dir"
    make_payload "$dir"
    prepare_case "$name"
    local -a script=("${common[@]}" "PRODUCT NAME:$name" "REGISTRY PATH:Software\\BrambleRollback\\$name" "BREAK:"
                     "INSTALL PATH:Where?")
    expect_code=2
    case $name in
    FolderInTheWay)
      # The last file's destination is a folder: INSTALL fails after the others were written.
      mkdir -p "$dest/docs/deep/guide.txt"
      : >"$dest/docs/deep/guide.txt/inside"
      script+=("FILE LIST:user.txt,bin\\selfreg.dll,docs\\deep\\guide.txt" "INSTALL:" "DONE:Never")
      expect_log="Unable to create file"
      ;;
    Missing)
      # A name the archive lacks, after the others.
      script+=("FILE LIST:user.txt,docs\\deep\\guide.txt,bin\\selfreg.dll,missing.txt" "INSTALL:" "DONE:Never")
      expect_log="Unable to get size for 'missing.txt'"
      ;;
    AfterRegistry)
      # Everything made, the uninstall entry too; then a second INSTALL fails.
      script+=("FILE LIST:user.txt,docs\\deep\\guide.txt,bin\\selfreg.dll" "INSTALL:" "${after_install[@]/NAME/$name}"
               "DONE:Done" "FILE LIST:missing.txt" "INSTALL:")
      expect_log="Unable to get size for 'missing.txt'"
      ;;
    Fatal)
      # The uninstall entry's key cannot be made: a fatal report after the files, group and library.
      script=("COMPANY NAME:$long" "UNINSTALL NAME:uninst.exe" "PRODUCT NAME:$long"
              "REGISTRY PATH:Software\\BrambleRollback\\$name" "BREAK:" "INSTALL PATH:Where?"
              "FILE LIST:user.txt,docs\\deep\\guide.txt,bin\\selfreg.dll" "INSTALL:" "${after_install[@]/NAME/$name}"
              "DONE:Never")
      expect_code=1
      expect_log="ABORT: Unable to create key"
      ;;
    esac
    own_product "$dir" "${script[@]}" -- "${files[@]}"
    local keys=("HKCU\\Software\\BrambleRollback" "$UNINSTALL_ROOT\\BrambleRollback $name" "$SELFREG_KEY")
    snapshot "$dest" "$(programs_folder)/Rollback $name" "${keys[@]}" >"$E2E_TMP/before.txt"
    start setup "$dir/setup.exe" -silent -debug "-dir=C:\\Rollback\\$name"
    wait_exit setup 120
    check_eq "$name: exit code" "$expect_code" "$EXIT_CODE"
    grep -q "$expect_log" "$dir/debug.log" || fail "$name: the log does not say '$expect_log': $(tail -n 8 "$dir/debug.log")"
    grep -q "Rollback complete" "$dir/debug.log" || fail "$name: no complete rollback in the log: $(grep -i 'undo\|rollback' "$dir/debug.log")"
    snapshot "$dest" "$(programs_folder)/Rollback $name" "${keys[@]}" >"$E2E_TMP/after.txt"
    check_same_snapshot "$name" "$E2E_TMP/before.txt" "$E2E_TMP/after.txt"
    check_eq "$name: user.txt" "the user's own version" "$(tr -d '\r' <"$dest/user.txt")"
    note "$name: exit $EXIT_CODE, snapshot before = after ($(wc -l <"$E2E_TMP/before.txt") lines)"
  done
}

# A full disk: a 64 KiB tmpfs as drive F:, a user's file on it that the
# payload replaces, and a payload too large for the disk.
test_a_full_disk_rolls_back() {
  local dir=$E2E_TMP/full disk=$E2E_TMP/full-disk dest
  mkdir -p "$dir" "$disk"
  mount -t tmpfs -o size=64k bramble-e2e-rollback "$disk" 2>/dev/null || {
    note "full disk: mounting a tmpfs is not allowed here; case skipped"
    return 0
  }
  ln -sfn "$disk" "$WINEPREFIX/dosdevices/f:"
  dest=$disk/Product
  mkdir -p "$dest" && printf 'the user'"'"'s own version\r\n' >"$dest/user.txt"
  printf 'the product'"'"'s version\r\n' >"$dir/user.txt"
  mkdir -p "$dir/sub" && head -c 300000 /dev/urandom >"$dir/sub/big.bin"
  own_product "$dir" "PRODUCT NAME:Full" "FILE LIST:user.txt,sub\\big.bin" "BREAK:" "INSTALL PATH:Where?" "INSTALL:" \
    "DONE:Never" -- user.txt 'sub\big.bin'
  snapshot "$dest" >"$E2E_TMP/before.txt"
  start setup "$dir/setup.exe" -silent -debug '-dir=F:\Product'
  wait_exit setup 60
  local code=$EXIT_CODE
  snapshot "$dest" >"$E2E_TMP/after.txt"
  rm -f "$WINEPREFIX/dosdevices/f:"
  umount "$disk"
  check_eq "exit code" 2 "$code"
  grep -q "Unable to write to file 'F:\\\\Product\\\\sub\\\\big.bin'" "$dir/debug.log" || fail "the log does not say the write failed"
  check_same_snapshot "full disk" "$E2E_TMP/before.txt" "$E2E_TMP/after.txt"
  note "full disk: exit $code, snapshot before = after"
}

# Interactive: Yes at the abort question after files were written puts back
# what was there. Destinations below the installer's folder ($3).
test_yes_at_the_abort_question_rolls_back() {
  local dir=$E2E_TMP/abort main box
  rm -rf "$dir" && mkdir -p "$dir/out" "$dir/src/out/made"
  printf 'the user'"'"'s own version\r\n' >"$dir/out/user.txt"
  printf 'the product'"'"'s version\r\n' >"$dir/src/out/user.txt"
  printf 'new\r\n' >"$dir/src/out/made/new.txt"
  payload_beside_setup "$dir" "PRODUCT NAME:Abort" "BREAK:" \
    "FILE LIST:\$3out\\user.txt,\$3out\\made\\new.txt,\$3out\\missing.txt" "INSTALL:" "DONE:Never" -- \
    'out\user.txt' 'out\made\new.txt'
  snapshot "$dir/out" >"$E2E_TMP/before.txt"
  start setup "$dir/setup.exe" -debug
  main=$(ui wait-window -title "Abort Installation" -class InstallGotClass -timeout 30)
  box=$(ui wait-window -title "Abort Installation..." -class "#32770" -owner "$main" -timeout 30)
  check_eq "question" "Do you want to abort the installation?" "$(ui text "$box" 0xFFFF)"
  [ "$(tr -d '\r' <"$dir/out/user.txt")" = "the product's version" ] || fail "user.txt was not replaced before the question"
  ui click "$box" 6
  expect_exit setup 0 60
  grep -q "Rollback complete" "$dir/debug.log" || fail "no rollback in the log"
  snapshot "$dir/out" >"$E2E_TMP/after.txt"
  check_same_snapshot "Yes at the abort question" "$E2E_TMP/before.txt" "$E2E_TMP/after.txt"
  note "abort question: exit 0, snapshot before = after"
}

# A payload file held as a running program holds its own file (reading
# shared, nothing else). Interactive: the box names the file and offers
# Retry, which succeeds once the program has ended. Silent: the new file is
# written beside the old one, the replacement waits for the restart (a pending
# rename in the registry), exit code 3010.
test_a_file_in_use_interactive_retry_and_silent_restart() {
  local dir=$E2E_TMP/inuse flag=$E2E_TMP/holding main box text pending
  rm -rf "$dir" && mkdir -p "$dir/out" "$dir/src/out"
  printf 'old program\r\n' >"$dir/out/tool.exe"
  printf 'new program\r\n' >"$dir/src/out/tool.exe"
  payload_beside_setup "$dir" "PRODUCT NAME:InUse" "BREAK:" "FILE LIST:\$3out\\tool.exe" "INSTALL:" "DONE:Installed" -- \
    'out\tool.exe'
  local held
  held=$(win_path "$dir/out/tool.exe")

  start hold "$(holdopen)" -image "$held" "$(win_path "$flag")"
  wait_until 30 "the file held open" '[ -e "$flag" ]'
  start setup "$dir/setup.exe" -debug
  main=$(ui wait-window -title "InUse Installation" -class InstallGotClass -timeout 30)
  box=$(ui wait-window -title "Installation Problem..." -class "#32770" -owner "$main" -timeout 30)
  text=$(ui text "$box" 0xFFFF)
  check_match "the box names the file" "'${held//\\/\\\\}' is in use by .*Retry" "$text"
  note "in use, interactive: $(printf '%s' "$text" | head -n1)"
  ui click "$box" 4                                     # Retry while it is still held: asked again
  ui wait-gone "$box"
  box=$(ui wait-window -title "Installation Problem..." -class "#32770" -owner "$main" -timeout 30)
  rm -f "$flag"
  expect_exit hold 0
  ui click "$box" 4                                     # Retry once the program has ended
  ui wait-gone "$box"
  box=$(ui wait-window -title "Installation Complete!" -class "#32770" -owner "$main" -timeout 30)
  ui click "$box" 1
  expect_exit setup 0 60
  check_eq "tool.exe after Retry" "new program" "$(tr -d '\r' <"$dir/out/tool.exe")"
  [ -z "$(ls -A "$dir/out" | grep -v '^tool.exe$')" ] || fail "something besides tool.exe is left: $(ls -A "$dir/out")"

  printf 'old program\r\n' >"$dir/out/tool.exe"
  wine reg delete "$SESSION_MANAGER" /v PendingFileRenameOperations /f >/dev/null 2>&1
  start hold "$(holdopen)" -image "$held" "$(win_path "$flag")"
  wait_until 30 "the file held open" '[ -e "$flag" ]'
  start_whole setup "$dir/setup.exe" -silent -debug
  expect_whole_exit setup 3010 60
  check_eq "tool.exe while held" "old program" "$(tr -d '\r' <"$dir/out/tool.exe")"
  check_eq "tool.exe.new" "new program" "$(tr -d '\r' <"$dir/out/tool.exe.new")"
  pending=$(wine reg query "$SESSION_MANAGER" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r')
  check_match "pending rename" "${held//\\/\\\\}\\.new.*${held//\\/\\\\}" "$pending"
  note "in use, silent: exit 3010, pending: $(printf '%s' "$pending" | grep -o 'REG_MULTI_SZ.*')"
  grep -q "is in use: it is replaced at the next restart" "$dir/debug.log" || fail "the log does not say so"
  rm -f "$flag"
  expect_exit hold 0
  wine reg delete "$SESSION_MANAGER" /v PendingFileRenameOperations /f >/dev/null 2>&1
}

# Version 1, then version 2 over it (the same registry path, so the same
# folder), then the uninstaller: the files of both versions go, a file of the
# user's and an installed file the user changed stay.
test_upgrade_then_uninstall_removes_both_versions_and_keeps_the_users_files() {
  local v dir dest=$E2E_DRIVE_C/Upgrade uninstall
  rm -rf "$dest"
  wine reg delete 'HKCU\Software\BrambleUpgrade' /f >/dev/null 2>&1
  for v in 1 2; do
    dir=$E2E_TMP/upgrade$v
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$E2E_EXE_uninst" "$dir/uninst.exe"
    printf 'common, version %s\r\n' $v >"$dir/common.txt"
    printf 'notes, version %s\r\n' $v >"$dir/notes.txt"
    printf 'only in version %s\r\n' $v >"$dir/only$v.txt"
    own_product "$dir" "COMPANY NAME:BrambleUpgrade" "PRODUCT NAME:Notes" "REGISTRY PATH:Software\\BrambleUpgrade" \
      "UNINSTALL NAME:uninst.exe" "BREAK:" "INSTALL PATH:Where?" "FILE LIST:common.txt,notes.txt,only$v.txt" \
      "INSTALL:" "DONE:Version $v" -- uninst.exe common.txt notes.txt only$v.txt
    start setup "$dir/setup.exe" -silent '-dir=C:\Upgrade'
    expect_exit setup 0 60
  done
  check_eq "common.txt" "common, version 2" "$(tr -d '\r' <"$dest/common.txt")"
  [ -f "$dest/only1.txt" ] && [ -f "$dest/only2.txt" ] || fail "the files of both versions are not there"
  uninstall=$(reg_query "$UNINSTALL_ROOT\\BrambleUpgrade Notes" UninstallString) || fail "no uninstall entry"
  check_eq "UninstallString" 'C:\Upgrade\uninst.exe' "$uninstall"
  printf 'my own notes\r\n' >"$dest/notes.txt"
  printf 'mine\r\n' >"$dest/mine.txt"
  start uninst "$dest/uninst.exe" -silent
  expect_exit uninst 0 60
  wait_until 30 "the uninstaller removed after its end" '[ ! -e "$dest/uninst.exe" ]'
  check_eq "left in the folder" "mine.txt notes.txt" "$(ls "$dest" | LC_ALL=C sort | paste -sd' ')"
  check_eq "notes.txt" "my own notes" "$(tr -d '\r' <"$dest/notes.txt")"
  ! reg_query "$UNINSTALL_ROOT\\BrambleUpgrade Notes" DisplayName >/dev/null || fail "the uninstall entry is still there"
  note "upgrade: v1 -> v2 -> uninstall left: $(ls "$dest" | paste -sd' ')"
}

# While one installer of a product runs (waiting in its destination dialog),
# a second one of the same product, silent or not, and the product's
# uninstaller say so and end with 1618; another product installs meanwhile.
test_two_installers_of_one_product_never_run_at_once() {
  local dir=$E2E_TMP/together other=$E2E_TMP/other main box
  rm -rf "$dir" "$other" "$E2E_DRIVE_C/Together" "$E2E_DRIVE_C/Other"
  mkdir -p "$dir" "$other"
  cp "$E2E_EXE_uninst" "$dir/uninst.exe"
  printf 'a\r\n' >"$dir/a.txt"
  cp "$dir/a.txt" "$other/a.txt"
  own_product "$dir" "COMPANY NAME:BrambleTest" "PRODUCT NAME:Together" "UNINSTALL NAME:uninst.exe" "BREAK:" \
    "INSTALL PATH:Where?" "FILE LIST:a.txt" "INSTALL:" "DONE:Done" -- uninst.exe a.txt
  own_product "$other" "COMPANY NAME:BrambleTest" "PRODUCT NAME:Other" "BREAK:" "INSTALL PATH:Where?" \
    "FILE LIST:a.txt" "INSTALL:" "DONE:Done" -- a.txt
  start setup "$dir/setup.exe" -silent '-dir=C:\Together'
  expect_exit setup 0 60

  start first "$dir/setup.exe"
  main=$(ui wait-window -title "Together Installation" -class InstallGotClass -timeout 30)
  start_whole second "$dir/setup.exe" -silent -debug '-dir=C:\Together'
  expect_whole_exit second 1618 60
  grep -q "Another installer or uninstaller of BrambleTest Together is running" "$dir/debug.log" ||
    fail "the log does not say why"
  start_whole uninst "$E2E_DRIVE_C/Together/uninst.exe" -silent
  expect_whole_exit uninst 1618 60
  [ -f "$E2E_DRIVE_C/Together/a.txt" ] || fail "the uninstaller removed files while the installer ran"
  start_whole third "$dir/setup.exe"
  box=$(ui wait-window -title "Installation Problem..." -class "#32770" -timeout 30)
  check_eq "second window's box" "Together: an installation is already running." "$(ui text "$box" 0xFFFF)"
  ui click "$box" 1
  expect_whole_exit third 1618 60
  start another "$other/setup.exe" -silent '-dir=C:\Other'
  expect_exit another 0 60
  [ -f "$E2E_DRIVE_C/Other/a.txt" ] || fail "another product did not install meanwhile"
  note "two at once: the second setup (silent and interactive) and the uninstaller exit 1618; another product installs"
  # The first one leaves its dialog and aborts.
  box=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  ui click "$box" 2
  ui wait-gone "$box"
  box=$(ui wait-window -title "Together Installation..." -class "#32770" -owner "$main" -timeout 30)
  ui click "$box" 6
  expect_exit first 0 60
}
