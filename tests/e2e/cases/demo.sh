# The harness proves itself on uidemo.exe: a full-screen popup painted
# #3366CC with a #FFCC00 marker at (600,500)-(800,550), and a modal dialog
# (name edit 100, "Ask" 101 opening a Yes/No box, progress bar 103, "Browse"
# 104 opening the shell's folder browser, OK 1, Cancel 2) whose exit code is
# the name's length after OK, 200 after Cancel.

demo_dialog() {
  ui wait-window -title "Bramble UI Demo" -class "#32770" -timeout 20
}

test_reads_types_and_answers_the_box() {
  local dlg box
  start app "$E2E_EXE_uidemo"
  dlg=$(demo_dialog)
  check_eq "initial name" "Alice" "$(ui text "$dlg" 100)"
  check_eq "progress bar" "250 0 1000" "$(ui progress "$dlg" 103)"
  check_match "controls" 'id=101 class=Button text=Ask .* enabled=1 visible=1' "$(ui controls "$dlg")"

  ui settext "$dlg" 100 ""
  ui type "$dlg" 100 "Bo"
  ui type "$dlg" 100 "bby"
  check_eq "typed name" "Bobby" "$(ui text "$dlg" 100)"

  # "No" keeps the name; the box is a "#32770" dialog owned by ours.
  ui click "$dlg" 101
  box=$(ui wait-window -class "#32770" -title "Demo Question" -owner "$dlg")
  check_eq "question" "Clear the name?" "$(ui text "$box" 0xFFFF)"
  ui click "$box" 7
  ui wait-gone "$box"
  check_eq "name after No" "Bobby" "$(ui text "$dlg" 100)"

  ui click "$dlg" 1
  expect_exit app 5
}

test_yes_clears_the_name_and_escape_cancels() {
  local dlg box
  start app "$E2E_EXE_uidemo"
  dlg=$(demo_dialog)
  ui click "$dlg" 101
  box=$(ui wait-window -class "#32770" -title "Demo Question" -owner "$dlg")
  ui click "$box" 6
  ui wait-gone "$box"
  # The name is cleared after the box has gone: wait for it, not just read it.
  wait_until 5 "name cleared after Yes" '[ -z "$(ui_try text "$dlg" 100)" ]'
  ui key "$dlg" Escape
  expect_exit app 200
}

test_enter_presses_the_default_button() {
  local dlg
  start app "$E2E_EXE_uidemo"
  dlg=$(demo_dialog)
  check_eq "focus" "100 Edit" "$(ui focus "$dlg")"
  ui key "$dlg" Enter
  expect_exit app 5
}

test_folder_browser() {
  local dlg box
  mkdir -p "$E2E_DRIVE_C/Bramble Test/Sub"
  start app "$E2E_EXE_uidemo"
  dlg=$(demo_dialog)

  # Cancel changes nothing.
  ui click "$dlg" 104
  box=$(ui wait-window -class "#32770" -title "Browse for Folder" -owner "$dlg")
  ui click "$box" 2
  ui wait-gone "$box"
  check_eq "name after cancel" "Alice" "$(ui text "$dlg" 100)"

  # The tree is the browser's control 14145; drives read " (C:)".
  ui click "$dlg" 104
  box=$(ui wait-window -class "#32770" -title "Browse for Folder" -owner "$dlg")
  ui tree-select "$box" 14145 "My Computer|(C:)|bramble test|Sub"
  check_match "tree" $'\n2 Bramble Test\n3 Sub \\*' "$(ui tree "$box" 14145)"
  ui click "$box" 1
  ui wait-gone "$box"
  check_eq "chosen folder" 'C:\Bramble Test\Sub' "$(ui text "$dlg" 100)"
  ui click "$dlg" 1
  expect_exit app 19
}

test_screen_is_painted() {
  local dlg png
  start app "$E2E_EXE_uidemo"
  dlg=$(demo_dialog)
  ui sync "$dlg"
  png=$(shot screen)
  check_eq "background" "#3366CC" "$(pixel "$png" 5 5)"
  check_eq "marker" "#FFCC00" "$(pixel "$png" 700 520)"
  check_eq "marker box" "600 500 200 50" "$(bbox "$png" "#FFCC00")"
  # The dialog covers the background where it stands.
  local left top right bottom
  read -r left top right bottom <<<"$(ui rect "$dlg")"
  if bbox "$png" "#3366CC" $((left + 4)) $((top + 4)) $((right - left - 8)) $((bottom - top - 8)) >/dev/null; then
    fail "background colour inside the dialog at $left,$top,$right,$bottom"
  fi
  ui close "$dlg"
  expect_exit app 200
}

test_registry_query() {
  local key='HKCU\Software\Bramble E2E'
  wine reg add "$key" /v "Install Path" /d 'C:\Program Files\Quill Notes' /f >/dev/null 2>&1 || fail "reg add failed"
  wine reg add "$key" /v Empty /d '' /f >/dev/null 2>&1 || fail "reg add failed"
  check_eq "value with blanks" 'C:\Program Files\Quill Notes' "$(reg_query "$key" "Install Path")"
  check_eq "empty value" "" "$(reg_query "$key" Empty)"
  check_eq "prefix setting" "N" "$(reg_query 'HKCU\Software\Wine\X11 Driver' Managed)"
  if reg_query "$key" Missing >/dev/null; then fail "a missing value was found"; fi
  if reg_query "$key" "Install" >/dev/null; then fail "a value was found by a part of its name"; fi
}
