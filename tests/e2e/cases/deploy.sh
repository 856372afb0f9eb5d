# What a deployment tool and an administrator see: the uninstall entry read
# back value by value, the uninstaller started through QuietUninstallString as
# such a tool starts it (CreateProcess of the line, no command processor), the
# JSON reports of -report=FILE and the last lines of -log=FILE for runs that
# complete, fail, are cancelled and end on a fatal report, and -help.

readonly ENTRY='Fernhollow Software Quillwort Notes'
readonly ENTRY_KEY="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$ENTRY"

fixtures() { echo "$E2E_BUILD/tests/ops/fixtures"; }

# Values of a JSON document, by a Python expression over it as "d"; the
# values of a tuple are printed with a blank between them.
json() {
  python3 -c 'import json,sys
d = json.load(open(sys.argv[1]))
v = eval(sys.argv[2])
print(" ".join(map(str, v)) if isinstance(v, tuple) else v)' "$1" "$2" || fail "$1 is no JSON document with $2"
}

# The last two lines of a log, CR removed, joined by '|'.
log_end() { tr -d '\r' <"$1" | tail -n 2 | paste -sd'|'; }

test_the_entry_describes_the_product_and_its_quiet_command_removes_it() {
  local dest="$E2E_DRIVE_C/Deploy Here" reports="$E2E_DRIVE_C/deploy reports" value expected
  wine reg delete "$ENTRY_KEY" /f >/dev/null 2>&1
  rm -rf "$reports"
  bash "$E2E_SOURCE/examples/pack-product.sh" "$E2E_BUILD" "$E2E_TMP/setup.exe" wine "$E2E_EXE_ffs" \
    >"$E2E_TMP/pack.log" 2>&1 || fail "packing the sample failed: $(cat "$E2E_TMP/pack.log")"
  # The report's and the log's folders do not exist yet: both are made.
  start setup "$E2E_TMP/setup.exe" -silent '-dir=C:\Deploy Here' '-report=C:\deploy reports\setup.json' \
    '-log=C:\deploy reports\logs\setup.log'
  expect_exit setup 0 120

  # The entry, value by value, as the list of installed software reads it.
  for value in \
    'DisplayName|Fernhollow Software Quillwort Notes' \
    'UninstallString|C:\Deploy Here\uninst.exe' \
    'QuietUninstallString|"C:\Deploy Here\uninst.exe" -silent' \
    'DisplayVersion|2.4' \
    'Publisher|Fernhollow Software' \
    'InstallLocation|C:\Deploy Here\' \
    'DisplayIcon|C:\Deploy Here\bin\argrecord.exe' \
    'URLUpdateInfo|http://fernhollow.example/quillwort/update' \
    "InstallDate|$(date +%Y%m%d)" \
    'NoModify|0x1' 'NoRepair|0x1'; do
    check_eq "${value%%|*}" "${value#*|}" "$(reg_query "$ENTRY_KEY" "${value%%|*}")"
  done
  # EstimatedSize: the kilobytes written, payload and uninstaller, rounded up.
  local bytes=0 file
  for file in readme.txt registered.txt docs/guide.txt data/templates/daily.qwn bin/argrecord.exe bin/selfreg.dll \
    uninst.exe; do
    bytes=$((bytes + $(stat -c %s "$dest/$file")))
  done
  check_eq "EstimatedSize" "$(printf '0x%x' $(((bytes + 1023) / 1024)))" "$(reg_query "$ENTRY_KEY" EstimatedSize)"

  # The report of a completed run, and the log's last lines.
  local report="$reports/setup.json"
  check_eq "outcome" "completed 0 False" "$(json "$report" 'd["outcome"], d["exit_code"], d["restart_needed"]')"
  check_eq "install path" 'C:\Deploy Here\' "$(json "$report" 'd["install_path"]')"
  check_eq "files" "$bytes 7" "$(json "$report" 'sum(f["size"] for f in d["files"]), len(d["files"])')"
  check_eq "files are the installed ones" "" "$(json "$report" \
    '"".join(f["path"] for f in d["files"] if not f["path"].startswith("C:\\Deploy Here\\"))')"
  check_eq "registry values" "True 13" "$(json "$report" \
    '{"DisplayVersion","Install Path","QuietUninstallString"} <= {r["value"] for r in d["registry"]}, len(d["registry"])')"
  check_eq "shortcuts" "Quillwort Notes.lnk|Read Me.lnk|Guide.lnk" \
    "$(json "$report" '"|".join(s.rsplit(chr(92), 1)[1] for s in d["shortcuts"])')"
  check_eq "log's end" "Installation completed|Successful Exit..." "$(log_end "$reports/logs/setup.log")"
  [ -z "$(ls "$reports" | grep -i '\.tmp$')" ] || fail "a temporary report file is left: $(ls "$reports")"

  # The quiet command exactly as the entry gives it, a report asked for.
  wait_until 30 "argrecord finished" '[ "$(grep -c . "$dest/bin/argrecord.txt" 2>/dev/null)" -ge 2 ]'
  printf 'changed by the user\r\n' >"$dest/readme.txt"
  start quiet "$(fixtures)/quietrun.exe" "$ENTRY" '-report=C:\deploy reports\uninst.json'
  expect_exit quiet 0 60
  check_eq "the line started" '"C:\Deploy Here\uninst.exe" -silent "-report=C:\deploy reports\uninst.json"' \
    "$(head -n1 "$E2E_ARTEFACTS/$E2E_TEST-quiet.log" | tr -d '\r')"
  wait_until 30 "the uninstaller removed after its end" '[ ! -e "$dest/uninst.exe" ]'
  for value in DisplayName UninstallString QuietUninstallString DisplayVersion EstimatedSize NoModify; do
    ! reg_query "$ENTRY_KEY" "$value" >/dev/null || fail "$value outlived the uninstallation"
  done
  report="$reports/uninst.json"
  check_eq "uninstall outcome" "completed 0" "$(json "$report" 'd["outcome"], d["exit_code"]')"
  check_eq "kept, and why" 'C:\Deploy Here\readme.txt: changed since the installation' \
    "$(json "$report" '"|".join(k["path"] + ": " + k["reason"] for k in d["kept"])')"
  check_eq "removed" "True True False" "$(json "$report" '(r"C:\Deploy Here\bin\selfreg.dll" in d["removed"],
    any(r.endswith(r"\Uninstall\Fernhollow Software Quillwort Notes") for r in d["removed"]),
    r"C:\Deploy Here\readme.txt" in d["removed"])')"
  check_eq "removed after its end" 'C:\Deploy Here\uninst.exe' "$(json "$report" '"|".join(d["removed_after_exit"])')"
  check_eq "nothing failed" "[]" "$(json "$report" 'd["failed"]')"
}

test_a_value_without_a_source_is_not_written_and_an_old_one_goes() {
  local dir=$E2E_TMP/plain key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BrambleTest Plain"
  mkdir -p "$dir" && cp "$E2E_EXE_uninst" "$dir/uninst.exe"
  # An earlier version of the product had a version and an update address.
  wine reg add "$key" /v DisplayVersion /d 1.0 /f >/dev/null 2>&1
  wine reg add "$key" /v URLUpdateInfo /d http://old.example/ /f >/dev/null 2>&1
  own_product "$dir" "COMPANY NAME:BrambleTest" "PRODUCT NAME:Plain" "UNINSTALL NAME:uninst.exe" "BREAK:" \
    "INSTALL PATH:Where?" "INSTALL:" "DONE:Done" -- uninst.exe
  start setup "$dir/setup.exe" -silent '-dir=C:\Plain' '-report=C:\plain.json'
  expect_exit setup 0 60
  for value in DisplayVersion URLUpdateInfo; do
    ! reg_query "$key" "$value" >/dev/null || fail "$value is written without a source: $(reg_query "$key" "$value")"
  done
  check_eq "DisplayIcon without ADD ITEM" 'C:\Plain\uninst.exe' "$(reg_query "$key" DisplayIcon)"
  check_eq "Publisher" "BrambleTest" "$(reg_query "$key" Publisher)"
  check_eq "EstimatedSize" "$(printf '0x%x' $((($(stat -c %s "$E2E_DRIVE_C/Plain/uninst.exe") + 1023) / 1024)))" \
    "$(reg_query "$key" EstimatedSize)"
  check_eq "no registry note for what was not written" "False" \
    "$(json "$E2E_DRIVE_C/plain.json" '"DisplayVersion" in [r["value"] for r in d["registry"]]')"
  start uninst "$E2E_DRIVE_C/Plain/uninst.exe" -silent
  expect_exit uninst 0 60
  ! reg_query "$key" DisplayName >/dev/null || fail "the entry stays"
}

test_reports_of_a_failed_a_cancelled_and_a_fatal_run() {
  local dir=$E2E_TMP/failing long
  printf 'here\r\n' >"$E2E_TMP/here.txt"
  mkdir -p "$dir" && cp "$E2E_TMP/here.txt" "$dir/"
  own_product "$dir" "PRODUCT NAME:Failing" "FILE LIST:here.txt,missing.txt" "BREAK:" "INSTALL PATH:Where?" \
    "INSTALL:" "DONE:Never" -- here.txt
  start setup "$dir/setup.exe" -silent '-dir=C:\Failing' '-report=C:\deploy-reports\report.json' '-log=C:\deploy-reports\setup.log'
  expect_exit setup 2 60
  local report="$E2E_DRIVE_C/deploy-reports/report.json"
  check_eq "failed run" "failed 2 INSTALL 5" \
    "$(json "$report" 'd["outcome"], d["exit_code"], d["command"], d["line"]')"
  check_eq "what it wrote before the failure" 'C:\Failing\here.txt 6' \
    "$(json "$report" '" ".join(f["path"] + " " + str(f["size"]) for f in d["files"])')"
  check_eq "failed log's end" "Installation failed on command 'INSTALL' (line 5)|Exit with code 2" \
    "$(log_end "$E2E_DRIVE_C/deploy-reports/setup.log")"
  ! grep -q "Successful Exit" "$E2E_DRIVE_C/deploy-reports/setup.log" || fail "a failed run's log reports a success"

  # Interactive: "Exit Setup" on the message, then Yes to the abort question.
  printf 'Welcome\r\n' >"$dir/welcome.txt"
  own_product "$dir" "PRODUCT NAME:Leaving" "BREAK:" "MESSAGE:welcome.txt" "DONE:Never" -- welcome.txt
  start setup "$dir/setup.exe" '-report=C:\deploy-reports\cancelled.json' '-log=C:\deploy-reports\cancelled.log'
  local dlg
  dlg=$(ui wait-window -title "Welcome..." -class "#32770" -timeout 30)
  ui click "$dlg" 2
  ui wait-gone "$dlg"
  dlg=$(ui wait-window -title "Leaving Installation..." -class "#32770" -timeout 30)
  ui click "$dlg" 6
  expect_exit setup 0 60
  check_eq "cancelled run" "cancelled 0 MESSAGE 3" \
    "$(json "$E2E_DRIVE_C/deploy-reports/cancelled.json" 'd["outcome"], d["exit_code"], d["command"], d["line"]')"
  check_eq "cancelled log's end" "Installation cancelled by the user on command 'MESSAGE' (line 3)|Exit with code 0" \
    "$(log_end "$E2E_DRIVE_C/deploy-reports/cancelled.log")"

  # A key name that no registry takes ends the run with a fatal report.
  long=$(printf '%150s' '' | tr ' ' k)
  own_product "$dir" "COMPANY NAME:$long" "PRODUCT NAME:$long" "UNINSTALL NAME:uninst.exe" "BREAK:" \
    "INSTALL PATH:Where?" "DONE:Never" --
  start setup "$dir/setup.exe" -silent '-dir=C:\Fatal' '-report=C:\deploy-reports\fatal.json' '-log=C:\deploy-reports\fatal.log'
  expect_exit setup 1 60
  check_eq "fatal run" "failed 1 DONE 6" \
    "$(json "$E2E_DRIVE_C/deploy-reports/fatal.json" 'd["outcome"], d["exit_code"], d["command"], d["line"]')"
  check_match "fatal error" "^Unable to create key 'Software.Microsoft" "$(json "$E2E_DRIVE_C/deploy-reports/fatal.json" 'd["error"]')"
  check_eq "fatal log's end" "Installation failed on command 'DONE' (line 6)|Exit with code 1" \
    "$(log_end "$E2E_DRIVE_C/deploy-reports/fatal.log")"
}

test_help_shows_switches_and_exit_codes() {
  local program
  for program in setup uninst; do
    local exe_var=E2E_EXE_$program
    wine "${!exe_var}" -help -silent >"$E2E_TMP/$program-help.txt" 2>&1 || fail "$program -help -silent failed"
    for line in "$program.exe \[switches\]" "-log=FILE" "-report=FILE" "^Exit codes:" "^  2 "; do
      grep -q -- "$line" "$E2E_TMP/$program-help.txt" || fail "$program's help has no '$line': $(cat "$E2E_TMP/$program-help.txt")"
    done
  done
  # Without -silent, /? shows the same text in a box and starts nothing else.
  start help "$E2E_EXE_setup" '/?'
  local dlg
  dlg=$(ui wait-window -title "Setup" -class "#32770" -timeout 30)
  check_match "box text" "-report=FILE" "$(ui text "$dlg" 65535)"
  ui click "$dlg" 1
  expect_exit help 0 30
}
