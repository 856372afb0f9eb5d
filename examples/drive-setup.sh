# The main job's run of the sample product, as a case file of the end-to-end
# harness (tests/e2e/e2e.sh run SESSION examples/drive-setup.sh): starts the
# packed setup.exe under Wine, takes the screenshot of the painted screen
# while the first dialog is up, drives every dialog through to the end (the
# destination proposed, confirmed, the closing box) and lists what the
# installation left: files, registry values, shortcuts.
# Needs E2E_EXE_uidriver and DEMO_SETUP (the packed program); leaves the
# screenshot's path in DEMO_SHOT_FILE.

test_sample_product_runs_to_its_end() {
  local main dlg png
  start setup "${DEMO_SETUP:?}"
  main=$(ui wait-window -class InstallGotClass -timeout 30)
  note "main window '$(ui title "$main")' at $(ui rect "$main")"
  dlg=$(ui wait-window -class "#32770" -owner "$main" -timeout 30)
  note "dialog '$(ui title "$dlg")'"
  ui sync "$main"
  png=$(shot screen)
  echo "$png" >"${DEMO_SHOT_FILE:?}"
  note "top-left pixel $(pixel "$png" 5 0), bottom-left $(pixel "$png" 5 767)"
  ui click "$dlg" 1                                   # Continue
  dlg=$(ui wait-window -title "End User Agreement..." -class "#32770" -owner "$main" -timeout 30)
  note "dialog '$(ui title "$dlg")'"
  ui click "$dlg" 1                                   # I Accept
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  note "destination '$(ui text "$dlg" 1009)': free $(ui text "$dlg" 1011), used $(ui text "$dlg" 1012), after $(ui text "$dlg" 1013)"
  ui click "$dlg" 1                                   # Continue
  local box
  wait_until 30 "the confirmation question" \
    '[ -n "$(ui_try windows | grep "title=Installation Directory..." | grep -v "^$dlg ")" ]'
  box=$(ui windows | grep "title=Installation Directory..." | grep -v "^$dlg " | head -n1 | cut -d' ' -f1)
  note "question '$(ui text "$box" 65535)'"
  ui click "$box" 6                                   # Yes
  box=$(ui wait-window -title "Quillwort Notes is ready" -class "#32770" -owner "$main" -timeout 60)
  note "closing box '$(ui text "$box" 65535)'"
  ui click "$box" 1                                   # OK
  expect_exit setup 0 60
  note "setup.exe ended with exit code 0"
  local dest group
  dest="$E2E_DRIVE_C/Program Files/Fernhollow/Quillwort Notes"
  note "installed files: $(cd "$dest" && find . -type f | sed 's|^\./||' | sort | paste -sd' ')"
  note "HKCU\\Software\\Fernhollow\\Quillwort Notes: Install Path = $(reg_query 'HKCU\Software\Fernhollow\Quillwort Notes' 'Install Path')"
  note "uninstall entry: $(reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Fernhollow Software Quillwort Notes' UninstallString)"
  group=$(ls -d "$E2E_DRIVE_C"/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Quillwort\ Notes)
  note "shortcuts: $(cd "$group" && ls | paste -sd' ')"
}
