# Tests that must fail, each in its own way; check.sh runs them and compares
# the harness's report with the lines below. Keep the line numbers in step.

test_mismatch_is_reported_with_its_line() {
  check_eq "value" "expected" "actual"
}

test_driver_error_inside_substitution_ends_the_test() {
  local text
  text=$(ui text 0x1 5)
  note "not reached: $text"
}

test_wrong_exit_code() {
  start app "$E2E_EXE_uidemo"
  local dlg
  dlg=$(ui wait-window -title "Bramble UI Demo" -timeout 20)
  ui click "$dlg" 2
  expect_exit app 0
}

test_program_left_running() {
  start app "$E2E_EXE_uidemo"
  ui wait-window -title "Bramble UI Demo" -timeout 20 >/dev/null
}

test_condition_never_met() {
  wait_until 1 "flag file" '[ -f "$E2E_TMP/never" ]'
}

test_passes() {
  check_match "greeting" '^hel+o$' "hello"
}
