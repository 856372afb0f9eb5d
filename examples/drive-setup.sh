# The main job's run of the sample product, as a case file of the end-to-end
# harness (tests/e2e/e2e.sh run SESSION examples/drive-setup.sh): starts the
# packed setup.exe under Wine, takes the screenshot of the painted screen
# while the first dialog is up, and drives every dialog through to the end.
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
  expect_exit setup 0 60
  note "setup.exe ended with exit code 0"
}
