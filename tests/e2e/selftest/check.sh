#!/usr/bin/env bash
# Runs failing.sh through the harness and checks that every failure is
# reported where it happened, that nothing after a failure runs, and that the
# run as a whole fails. Usage: check.sh E2E.SH SESSION_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(bash "$1" run "$2" "$here/failing.sh" 2>&1)
status=$?
echo "$out"

expected=(
  "FAIL failing.sh:5: test_mismatch_is_reported_with_its_line: value: expected 'expected', got 'actual'"
  "FAIL failing.sh:10: test_driver_error_inside_substitution_ends_the_test: uidriver: \"text\" \"0x1\" \"5\": no window 0x1"
  "FAIL failing.sh:19: test_wrong_exit_code: app exit code: expected 0, got 200"
  "FAIL failing.sh: test_program_left_running: app still ran at the end of the test"
  "FAIL failing.sh:28: test_condition_never_met: flag file: not within 1 s"
  "PASS test_passes"
  "1 of 6 tests passed"
)
bad=0
for line in "${expected[@]}"; do
  if ! grep -qF -- "$line" <<<"$out"; then
    echo "check.sh: missing line: $line"
    bad=1
  fi
done
if grep -q "not reached" <<<"$out"; then
  echo "check.sh: a test went on after its failure"
  bad=1
fi
if [ "$status" = 0 ]; then
  echo "check.sh: the run exited 0 although tests failed"
  bad=1
fi
exit $bad
