# The sample product's own uninstaller: installed silently by setup.exe, then
# uninst.exe silently (everything the script made goes, the user's file and
# its folder stay, the uninstaller itself goes after it ends), interactively
# (No leaves everything; Yes removes and says so), and with a payload file
# held open by a running program (removed at the next restart, reported by its
# path, exit code 3010, the rest removed).

readonly UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Fernhollow Software Quillwort Notes'
readonly PRODUCT_KEY='HKCU\Software\Fernhollow\Quillwort Notes'
readonly SELFREG_KEY='HKCU\Software\BrambleTest\SelfReg'
readonly session_manager='HKLM\System\CurrentControlSet\Control\Session Manager'
# The payload of examples/install.dat, below the install folder.
readonly PAYLOAD=(readme.txt registered.txt docs/guide.txt data/templates/daily.qwn bin/argrecord.exe bin/selfreg.dll)

programs_dir() { find "$E2E_DRIVE_C/users" -type d -path '*/Start Menu/Programs' | head -n1; }

# Packs and installs the sample product silently; sets FOLDER (the install
# folder, Unix path with a final slash) and UNINST (the uninstaller, Unix path).
install_sample() {
  bash "$E2E_SOURCE/examples/pack-product.sh" "$E2E_BUILD" "$E2E_TMP/setup.exe" wine "$E2E_EXE_ffs" \
    >"$E2E_TMP/pack.log" 2>&1 || fail "packing the sample failed: $(cat "$E2E_TMP/pack.log")"
  start setup "$E2E_TMP/setup.exe" -silent
  expect_exit setup 0 120
  local path uninstall
  path=$(reg_query "$PRODUCT_KEY" "Install Path") || fail "no Install Path recorded"
  uninstall=$(reg_query "$UNINSTALL_KEY" UninstallString) || fail "no uninstall entry"
  FOLDER=$(unix_path "$path")
  FOLDER=${FOLDER%/}/
  UNINST=$(unix_path "$uninstall")
  local file
  for file in "${PAYLOAD[@]}"; do [ -f "$FOLDER$file" ] || fail "not installed: $file"; done
  [ -f "$UNINST" ] || fail "no uninstaller at $UNINST"
  [ -d "$(programs_dir)/Quillwort Notes" ] || fail "no program group"
  reg_query "$SELFREG_KEY" Registered >/dev/null || fail "the component was not registered"
  # The product starts its argument recorder at the end; let it finish.
  wait_until 30 "argrecord finished" '[ "$(grep -c . "${FOLDER}bin/argrecord.txt" 2>/dev/null)" -ge 2 ]'
  sleep 1
}

expect_all_removed_but() {
  local kept=$1 file
  for file in "${PAYLOAD[@]}"; do
    [ "$file" = "$kept" ] && continue
    [ ! -e "$FOLDER$file" ] || fail "still there: $file"
  done
  for folder in docs data/templates data; do
    [ ! -e "$FOLDER$folder" ] || fail "folder still there: $folder"
  done
  [ ! -e "$(programs_dir)/Quillwort Notes" ] || fail "program group still there: $(ls "$(programs_dir)/Quillwort Notes")"
  ! reg_query "$UNINSTALL_KEY" DisplayName >/dev/null || fail "uninstall entry still there"
  ! reg_query "$PRODUCT_KEY" "Install Path" >/dev/null || fail "Install Path still recorded"
  ! reg_query "$SELFREG_KEY" Registered >/dev/null || fail "the component is still registered"
}

test_silent_uninstall_removes_the_product_and_then_itself() {
  install_sample
  echo "my own notes" >"${FOLDER}mine.txt"
  # argrecord.txt is written by the product's program at run time: the
  # user's data as far as the uninstaller knows, so it stays too.
  start uninst "$UNINST" -silent
  expect_exit uninst 0 60
  wait_until 30 "the uninstaller removed after its end" '[ ! -e "$UNINST" ]'
  expect_all_removed_but ""
  check_eq "the user's file" "my own notes" "$(cat "${FOLDER}mine.txt")"
  [ -d "$FOLDER" ] || fail "the install folder went with the user's file in it"
}

test_interactive_no_keeps_everything_and_yes_removes_it() {
  local dlg text
  install_sample
  start uninst "$UNINST"
  dlg=$(ui wait-window -title "Quillwort Notes Uninstall" -class "#32770" -timeout 30)
  check_eq "question" "Remove Quillwort Notes and all of its components?" "$(ui text "$dlg" 65535)"
  ui click "$dlg" 7                                     # No
  expect_exit uninst 2
  local file
  for file in "${PAYLOAD[@]}"; do [ -f "$FOLDER$file" ] || fail "No removed $file"; done
  [ -f "$UNINST" ] || fail "No removed the uninstaller"
  reg_query "$UNINSTALL_KEY" DisplayName >/dev/null || fail "No removed the uninstall entry"

  start uninst "$UNINST"
  dlg=$(ui wait-window -title "Quillwort Notes Uninstall" -class "#32770" -timeout 30)
  ui click "$dlg" 6                                     # Yes
  # The question's box may linger a moment under the same caption.
  local question=$dlg
  wait_until 60 "the closing box" \
    'dlg=$(ui_try wait-window -title "Quillwort Notes Uninstall" -class "#32770" -timeout 2) &&
     [ "$dlg" != "$question" ] && text=$(ui_try text "$dlg" 65535)'
  check_eq "closing box" "All of its components were removed." "$text"
  ui click "$dlg" 1
  expect_exit uninst 0
  wait_until 30 "the uninstaller removed after its end" '[ ! -e "$UNINST" ]'
  rm -f "${FOLDER}bin/argrecord.txt"
  expect_all_removed_but ""
}

# A file a running program holds: removed at the next restart (the pending
# deletion in the registry), reported, and the exit code says a restart is due.
test_a_file_held_open_goes_at_the_next_restart() {
  install_sample
  local flag=$E2E_TMP/holding held_windows pending
  wine reg delete "$session_manager" /v PendingFileRenameOperations /f >/dev/null 2>&1
  held_windows=$(win_path "${FOLDER}readme.txt")
  start hold "$E2E_BUILD/tests/uninstaller/holdopen.exe" -image "$held_windows" "$(win_path "$flag")"
  wait_until 30 "the file held open" '[ -e "$flag" ]'
  start_whole uninst "$UNINST" -silent
  expect_whole_exit uninst 3010 60
  local output
  output=$(tr -d '\r' <"$E2E_ARTEFACTS/$E2E_TEST-uninst.log")
  check_match "report" "removed when Windows restarts:"$'\n'"${held_windows//\\/\\\\}" "$output"
  pending=$(wine reg query "$session_manager" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r')
  check_match "pending deletion" "${held_windows//\\/\\\\}" "$pending"
  [ -f "${FOLDER}readme.txt" ] || fail "the held file went"
  expect_all_removed_but readme.txt
  rm -f "$flag"
  expect_exit hold 0
  wine reg delete "$session_manager" /v PendingFileRenameOperations /f >/dev/null 2>&1
}
