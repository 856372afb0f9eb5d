# The destination dialog of INSTALL PATH, driven by hand: the proposal (and
# the recorded path of a former run), the space texts, the refusals that keep
# it open, the confirmation question, a typed path without its backslash,
# Browse with the merge of install_dir, and the ways out.

# A product of the test's own in DIR/setup.exe: the commands given (one per
# argument, '|' between arguments), then INSTALL PATH, INSTALL and DONE.
dialog_product() {
  local dir=$1 line
  shift
  mkdir -p "$dir" && : >"$dir/install.dat"
  printf 'noted\r\n' >"$dir/note.txt"
  for line in "COMPANY NAME:BrambleTest" "PRODUCT NAME:Dialog Test" "FILE LIST:note.txt" "$@" "BREAK:" \
              "INSTALL PATH:Hi" "INSTALL:" "DONE:Installed"; do
    printf '\x16%s\r\n' "${line//|/$'\x16'}" >>"$dir/install.dat"
  done
  cp "$E2E_EXE_setup" "$dir/stub.exe"
  (cd "$dir" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe install.dat note.txt) >"$E2E_TMP/pack.log" 2>&1 ||
    fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
}

# The top-level "#32770" window titled TITLE other than the window EXCEPT.
other_window() {
  local title=$1 except=$2
  wait_until 30 "a window '$title' besides $except" \
    '[ -n "$(ui_try windows | grep "class=#32770 title=$title visible=1" | grep -v "^$except ")" ]'
  ui windows | grep "class=#32770 title=$title visible=1" | grep -v "^$except " | head -n1 | cut -d' ' -f1
}

# Clicks OK on the problem box with TEXT and checks the dialog is still up.
refused_with() {
  local dlg=$1 text=$2 box
  box=$(ui wait-window -title "Installation Problem..." -class "#32770" -timeout 30)
  check_eq "problem box" "$text" "$(ui text "$box" 65535)"
  ui click "$box" 1
  ui wait-gone "$box"
  ui title "$dlg" >/dev/null   # still there
}

space_text='^[0-9]{1,3}(,[0-9]{3})*k$'

test_proposal_texts_refusals_confirmation_and_a_typed_path() {
  local dir=$E2E_TMP/dialog main dlg box
  wine reg delete 'HKCU\Software\BrambleTest\Dialog' /f >/dev/null 2>&1
  dialog_product "$dir" "INSTALL DIR:Maker\\Tool" "INSTALL SIZE:2000" "REGISTRY PATH:Software\\BrambleTest\\Dialog"
  start setup "$dir/setup.exe"
  main=$(ui wait-window -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  check_eq "proposal" 'C:\Program Files\Maker\Tool\' "$(ui text "$dlg" 1009)"
  check_eq "short prompt" "Please select the destination directory..." "$(ui text "$dlg" 1015)"
  check_eq "space used" "2,000k" "$(ui text "$dlg" 1012)"
  check_match "free before" "$space_text" "$(ui text "$dlg" 1011)"
  check_match "free after" "$space_text" "$(ui text "$dlg" 1013)"

  ui settext "$dlg" 1009 'Q:\Nowhere'
  ui click "$dlg" 1
  refused_with "$dlg" "The drive you have selected cannot be located."

  ui settext "$dlg" 1009 'C:\Typed Place'
  ui click "$dlg" 1
  box=$(other_window "Installation Directory..." "$dlg")
  check_eq "question" 'Install Dialog Test into C:\Typed Place\?' "$(ui text "$box" 65535)"
  ui click "$box" 7                                    # No: the dialog stays as it was
  ui wait-gone "$box"
  check_eq "text after No" 'C:\Typed Place' "$(ui text "$dlg" 1009)"
  ui click "$dlg" 1
  box=$(other_window "Installation Directory..." "$dlg")
  ui click "$box" 6                                    # Yes
  box=$(ui wait-window -title "Installation Complete!" -class "#32770" -owner "$main" -timeout 60)
  ui click "$box" 1
  expect_exit setup 0 60
  cmp -s "$dir/note.txt" "$E2E_DRIVE_C/Typed Place/note.txt" || fail "note.txt not installed into the typed path"
  check_eq "recorded path" 'C:\Typed Place\' "$(reg_query 'HKCU\Software\BrambleTest\Dialog' 'Install Path')"

  # A second run proposes the recorded path; a recorded missing drive reads n/a.
  start setup "$dir/setup.exe"
  main=$(ui wait-window -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  check_eq "second proposal" 'C:\Typed Place\' "$(ui text "$dlg" 1009)"
  ui click "$dlg" 2                                    # Exit Setup
  box=$(ui wait-window -title "Dialog Test Installation..." -class "#32770" -owner "$main" -timeout 30)
  ui click "$box" 6                                    # yes, abort
  expect_exit setup 0 60
  wine reg add 'HKCU\Software\BrambleTest\Dialog' /v 'Install Path' /d 'Q:\Old\' /f >/dev/null 2>&1
  start setup "$dir/setup.exe"
  main=$(ui wait-window -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  check_eq "free before, missing drive" "n/a" "$(ui text "$dlg" 1011)"
  check_eq "free after, missing drive" "n/a" "$(ui text "$dlg" 1013)"
  ui close "$dlg"                                      # the close box ends it with 0 too
  box=$(ui wait-window -title "Dialog Test Installation..." -class "#32770" -owner "$main" -timeout 30)
  ui click "$box" 7                                    # No: INSTALL PATH again
  ui wait-gone "$box"
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  ui key "$dlg" Escape
  box=$(ui wait-window -title "Dialog Test Installation..." -class "#32770" -owner "$main" -timeout 30)
  ui click "$box" 6
  expect_exit setup 0 60
  wine reg delete 'HKCU\Software\BrambleTest\Dialog' /f >/dev/null 2>&1
}

test_too_little_space_is_refused_and_shown() {
  local dir=$E2E_TMP/huge main dlg box
  dialog_product "$dir" "INSTALL SIZE:2147483647"
  start setup "$dir/setup.exe"
  main=$(ui wait-window -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  check_eq "proposal without install_dir" 'C:\Program Files\' "$(ui text "$dlg" 1009)"
  check_eq "space used" "2,147,483,647k" "$(ui text "$dlg" 1012)"
  check_eq "free after" "Not enough space" "$(ui text "$dlg" 1013)"
  ui click "$dlg" 1
  refused_with "$dlg" "The drive you have selected does not have enough free space."
  ui click "$dlg" 2
  box=$(ui wait-window -title "Dialog Test Installation..." -class "#32770" -owner "$main" -timeout 30)
  ui click "$box" 6
  expect_exit setup 0 60
}

test_browse_merges_install_dir_into_the_chosen_folder() {
  local dir=$E2E_TMP/browse main dlg browser box long
  mkdir -p "$E2E_DRIVE_C/Apps/Maker/Deep"
  dialog_product "$dir" "INSTALL DIR:Maker\\Tool"
  start setup "$dir/setup.exe"
  main=$(ui wait-window -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  for choice in "Apps|C:\\Apps\\Maker\\Tool\\" "Apps|Maker|C:\\Apps\\Maker\\Tool\\" \
                "Apps|Maker|Deep|C:\\Apps\\Maker\\Deep\\Maker\\Tool\\"; do
    ui click "$dlg" 1010
    browser=$(ui wait-window -title "Browse for Folder" -class "#32770" -timeout 30)
    ui tree-select "$browser" 14145 "My Computer|(C:)|${choice%|*}"
    ui click "$browser" 1
    ui wait-gone "$browser"
    check_eq "browsed ${choice%|*}" "${choice##*|}" "$(ui text "$dlg" 1009)"
  done
  # A folder whose merged path would pass the dialog's 143 characters is
  # refused with a message, not cut into another folder.
  long=$(printf '%132s' '' | tr ' ' l)
  mkdir -p "$E2E_DRIVE_C/$long"
  ui click "$dlg" 1010
  browser=$(ui wait-window -title "Browse for Folder" -class "#32770" -timeout 30)
  ui tree-select "$browser" 14145 "My Computer|(C:)|$long"
  ui click "$browser" 1
  ui wait-gone "$browser"
  refused_with "$dlg" "The directory you have selected has too long a path."
  check_eq "after a refused folder" 'C:\Apps\Maker\Deep\Maker\Tool\' "$(ui text "$dlg" 1009)"
  # Cancelling the browser changes nothing.
  ui click "$dlg" 1010
  browser=$(ui wait-window -title "Browse for Folder" -class "#32770" -timeout 30)
  ui click "$browser" 2
  ui wait-gone "$browser"
  check_eq "after a cancel" 'C:\Apps\Maker\Deep\Maker\Tool\' "$(ui text "$dlg" 1009)"
  ui click "$dlg" 1
  box=$(other_window "Installation Directory..." "$dlg")
  ui click "$box" 6
  box=$(ui wait-window -title "Installation Complete!" -class "#32770" -owner "$main" -timeout 60)
  ui click "$box" 1
  expect_exit setup 0 60
  [ -f "$E2E_DRIVE_C/Apps/Maker/Deep/Maker/Tool/note.txt" ] || fail "not installed into the browsed path"
}
