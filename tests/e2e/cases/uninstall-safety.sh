# The uninstaller removes what its installation made and nothing else: a
# second installation of the product elsewhere, an "Install Path" changed by
# someone else, another product's uninstaller in the same folder, a file of
# the user's that the payload replaced, folder names that a command
# interpreter would read as its own syntax, and a name that leads outside the
# destination. Every other file is checked byte for byte afterwards.

readonly SAFE_KEY='HKCU\Software\BrambleTest\Safe Tool'
readonly SAFE_ENTRY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Safety Co Safe Tool'
readonly SAFE_PAYLOAD=(readme.txt notes.txt docs/guide.txt)

# A product of the test's own: COMPANY|PRODUCT|extra FILE LIST names, packed
# into DIR/setup.exe with our uninstaller.
safe_product() {
  local dir=$1 company=$2 product=$3 list=${4:-readme.txt,notes.txt,docs\\guide.txt}
  mkdir -p "$dir/docs"
  printf 'readme of %s\r\n' "$product" >"$dir/readme.txt"
  printf 'notes of %s\r\n' "$product" >"$dir/notes.txt"
  printf 'guide of %s\r\n' "$product" >"$dir/docs/guide.txt"
  cp "$E2E_EXE_uninst" "$dir/uninst.exe"
  : >"$dir/install.dat"
  local line
  for line in "COMPANY NAME:$company" "PRODUCT NAME:$product" "REGISTRY PATH:Software\\BrambleTest\\$product" \
    "FILE LIST:$list" "UNINSTALL NAME:uninst.exe" "BREAK:" "INSTALL PATH:Where?" "INSTALL:" "DONE:Done"; do
    printf '\x16%s\r\n' "$line" >>"$dir/install.dat"
  done
  cp "$E2E_EXE_setup" "$dir/stub.exe"
  local names=(install.dat uninst.exe readme.txt notes.txt 'docs\guide.txt')
  (cd "$dir" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe "${names[@]}") >"$E2E_TMP/pack.log" 2>&1 ||
    fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
}

# Installs DIR/setup.exe silently into the Windows folder WINDIR.
install_into() {
  start setup "$1/setup.exe" -silent -debug "-dir=$2"
  expect_exit setup 0 120
}

# Runs the uninstaller at the Unix path silently, expecting CODE, and waits
# for it to be gone after its end.
uninstall_silently() {
  local program=$1 code=${2:-0}
  start uninst "$program" -silent
  expect_exit uninst "$code" 60
  wait_until 30 "the uninstaller removed after its end" '[ ! -e "$program" ]'
}

# Snapshot of every file below a Unix folder: path and checksum, one per line.
snapshot() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k2); }

clean_registry() {
  wine reg delete 'HKCU\Software\BrambleTest' /f >/dev/null 2>&1
  wine reg delete "$SAFE_ENTRY" /f >/dev/null 2>&1
  wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Other Co Other Tool' /f >/dev/null 2>&1
}

test_uninstalling_one_of_two_installations_leaves_the_other() {
  clean_registry
  safe_product "$E2E_TMP/p" "Safety Co" "Safe Tool"
  install_into "$E2E_TMP/p" 'C:\two1'
  install_into "$E2E_TMP/p" 'C:\two2'
  local before; before=$(snapshot "$E2E_DRIVE_C/two2")
  uninstall_silently "$E2E_DRIVE_C/two1/uninst.exe"
  wait_until 30 "two1 removed" '[ ! -e "$E2E_DRIVE_C/two1" ]'
  check_eq "two2 byte for byte" "$before" "$(snapshot "$E2E_DRIVE_C/two2")"
  check_eq "the entry still runs two2's uninstaller" 'C:\two2\uninst.exe' "$(reg_query "$SAFE_ENTRY" UninstallString)"
  check_eq "Install Path still two2" 'C:\two2\' "$(reg_query "$SAFE_KEY" 'Install Path')"
  uninstall_silently "$E2E_DRIVE_C/two2/uninst.exe"
  wait_until 30 "two2 removed" '[ ! -e "$E2E_DRIVE_C/two2" ]'
  ! reg_query "$SAFE_ENTRY" UninstallString >/dev/null || fail "the entry outlived the last installation"
}

test_a_changed_install_path_does_not_steer_the_uninstaller() {
  clean_registry
  local public="$E2E_DRIVE_C/users/Public/Documents"
  mkdir -p "$public" && printf "the user's own notes\r\n" >"$public/notes.txt"
  safe_product "$E2E_TMP/p" "Safety Co" "Safe Tool"
  install_into "$E2E_TMP/p" 'C:\Changed'
  wine reg add "$SAFE_KEY" /v 'Install Path' /d 'C:\users\Public\Documents\' /f >/dev/null 2>&1
  uninstall_silently "$E2E_DRIVE_C/Changed/uninst.exe"
  check_eq "the user's notes" "the user's own notes" "$(tr -d '\r' <"$public/notes.txt")"
  wait_until 30 "the product's own folder removed" '[ ! -e "$E2E_DRIVE_C/Changed" ]'
  rm -f "$public/notes.txt"
}

test_another_products_uninstaller_is_never_replaced() {
  clean_registry
  safe_product "$E2E_TMP/first" "Safety Co" "Safe Tool"
  safe_product "$E2E_TMP/second" "Other Co" "Other Tool" 'readme.txt'
  install_into "$E2E_TMP/first" 'C:\Shared'
  local before; before=$(snapshot "$E2E_DRIVE_C/Shared")
  start setup "$E2E_TMP/second/setup.exe" -silent -debug '-dir=C:\Shared'
  expect_exit setup 2 120
  grep -q "Uninstaller 'C:\\\\Shared\\\\uninst.exe' belongs to Safety Co Safe Tool" "$E2E_TMP/second/debug.log" ||
    fail "the log does not say why: $(tail -5 "$E2E_TMP/second/debug.log")"
  check_eq "the first product byte for byte" "$before" "$(snapshot "$E2E_DRIVE_C/Shared")"
  ! reg_query 'HKCU\Software\BrambleTest\Other Tool' 'Install Path' >/dev/null || fail "the refused one recorded a path"
  uninstall_silently "$E2E_DRIVE_C/Shared/uninst.exe"
  wait_until 30 "the first product uninstalled" '[ ! -e "$E2E_DRIVE_C/Shared" ]'
}

test_a_file_that_was_there_before_stays_and_is_named() {
  clean_registry
  mkdir -p "$E2E_DRIVE_C/Before"
  printf "the user's readme\r\n" >"$E2E_DRIVE_C/Before/readme.txt"
  safe_product "$E2E_TMP/p" "Safety Co" "Safe Tool"
  install_into "$E2E_TMP/p" 'C:\Before'
  cmp -s "$E2E_TMP/p/readme.txt" "$E2E_DRIVE_C/Before/readme.txt" || fail "the payload did not replace readme.txt"
  printf 'changed by the user\r\n' >"$E2E_DRIVE_C/Before/docs/guide.txt"
  uninstall_silently "$E2E_DRIVE_C/Before/uninst.exe"
  cmp -s "$E2E_TMP/p/readme.txt" "$E2E_DRIVE_C/Before/readme.txt" || fail "readme.txt went or changed"
  check_eq "the user's change" "changed by the user" "$(tr -d '\r' <"$E2E_DRIVE_C/Before/docs/guide.txt")"
  [ ! -e "$E2E_DRIVE_C/Before/notes.txt" ] || fail "notes.txt stays"
  local report; report=$(tr -d '\r' <"$E2E_ARTEFACTS/$E2E_TEST-uninst.log")
  check_match "report" 'These files were kept:
C:\\Before\\readme\.txt \(there before the installation\)
C:\\Before\\docs\\guide\.txt \(changed since the installation\)' "$report"
}

test_folder_names_with_interpreter_characters() {
  clean_registry
  safe_product "$E2E_TMP/p" "Safety Co" "Safe Tool"
  # What a script that expands %...% would hit instead.
  mkdir -p "$E2E_DRIVE_C/50/App" && printf 'another program\r\n' >"$E2E_DRIVE_C/50/App/uninst.exe"
  local folder unix
  for folder in 'C:\50%\App' 'C:\a^b&c d' "C:\\it's!x!" 'C:\p%PATH%q'; do
    note "$folder"
    install_into "$E2E_TMP/p" "$folder"
    unix=$(unix_path "$folder")
    [ -f "$unix/uninst.exe" ] || fail "not installed into $folder"
    uninstall_silently "$unix/uninst.exe"
    wait_until 30 "$folder removed" '[ ! -e "$unix" ]'
  done
  check_eq "the decoy" "another program" "$(tr -d '\r' <"$E2E_DRIVE_C/50/App/uninst.exe")"
  wait_until 30 "no helper folder left in %TEMP%" '[ -z "$(ls -d "$E2E_DRIVE_C"/users/*/Temp/uns* 2>/dev/null)" ]'
}

test_a_name_outside_the_destination_is_refused() {
  clean_registry
  safe_product "$E2E_TMP/p" "Safety Co" "Safe Tool"
  # A hand-made archive: the tool packs what it is given.
  mkdir -p "$E2E_TMP/sub" && printf 'escaped\r\n' >"$E2E_TMP/sub/x.txt"
  local dir=$E2E_TMP/p line
  : >"$dir/install.dat"
  for line in "PRODUCT NAME:Escape" "FILE LIST:readme.txt,..\\..\\sub\\x.txt" "BREAK:" "INSTALL PATH:Where?" \
    "INSTALL:" "DONE:Never"; do
    printf '\x16%s\r\n' "$line" >>"$dir/install.dat"
  done
  mkdir -p "$E2E_TMP/a/b" && cp "$dir/install.dat" "$dir/readme.txt" "$dir/stub.exe" "$E2E_TMP/a/b/"
  (cd "$E2E_TMP/a/b" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe install.dat readme.txt '..\..\sub\x.txt') \
    >"$E2E_TMP/pack.log" 2>&1 || fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
  start setup "$E2E_TMP/a/b/setup.exe" -silent -debug '-dir=C:\Deep\Inside'
  expect_exit setup 2 120
  grep -q "Name outside the destination: '..\\\\..\\\\sub\\\\x.txt'" "$E2E_TMP/a/b/debug.log" || fail "the log does not name it"
  [ ! -e "$E2E_DRIVE_C/sub" ] && [ ! -e "$E2E_DRIVE_C/Deep" ] || fail "something was written"
}
