# A vendor's workflow: build the sample product with its brand in one step,
# sign it with a throwaway certificate (openssl, osslsigncode), and the signed
# setup.exe still verifies, still reads with ffs (list, cat, verify), refuses
# a late brand, and installs exactly as the unsigned one does.

readers() { echo "$E2E_SOURCE/tests/e2e/fixtures"; }
brand="Licensed to Example Reader"

# A certificate and key made for this run only: nothing secret is kept.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bramble Test Signer" \
    -keyout "$E2E_TMP/key.pem" -out "$E2E_TMP/cert.pem" >"$E2E_TMP/openssl.log" 2>&1 ||
    fail "openssl could not make a certificate: $(cat "$E2E_TMP/openssl.log")"
}

# sign IN OUT: osslsigncode as a vendor runs it.
sign() {
  osslsigncode sign -certs "$E2E_TMP/cert.pem" -key "$E2E_TMP/key.pem" -n "Quillwort Notes" \
    -i https://example.org/ -in "$1" -out "$2" >"$E2E_TMP/sign.log" 2>&1 ||
    fail "osslsigncode sign failed: $(cat "$E2E_TMP/sign.log")"
}

# verify FILE: prints osslsigncode's verdict line; 0 when the signature holds.
verify() {
  osslsigncode verify -CAfile "$E2E_TMP/cert.pem" -in "$1" >"$E2E_TMP/verify.log" 2>&1
  local code=$?
  { grep -E '^(Signature verification|Warning: Ignoring|Corrupted)' "$E2E_TMP/verify.log" || echo "no verdict"; } |
    head -n1
  return $code
}

# The sample product, built with ffs build --brand into $E2E_TMP/product/setup.exe
# and signed into $E2E_TMP/product/setup-signed.exe; the uninstaller it packs
# is signed too.
signed_product() {
  local stage=$E2E_TMP/stage
  mkdir -p "$stage/bin" "$E2E_TMP/product"
  cp -r "$E2E_SOURCE/examples/." "$E2E_SOURCE/examples/payload/." "$stage/"
  cp "$E2E_BUILD/tests/ops/fixtures/argrecord.exe" "$E2E_BUILD/tests/ops/fixtures/selfreg.dll" "$stage/bin/"
  sign "$E2E_EXE_uninst" "$stage/uninst.exe"
  cp "$E2E_EXE_setup" "$stage/stub.exe"
  (cd "$stage" && wine "$E2E_EXE_ffs" build --stub stub.exe --brand "$brand" -o setup.exe install.dat) \
    >"$E2E_TMP/build.log" 2>&1 || fail "ffs build failed: $(cat "$E2E_TMP/build.log")"
  cp "$stage/setup.exe" "$E2E_TMP/product/setup.exe"
  sign "$E2E_TMP/product/setup.exe" "$E2E_TMP/product/setup-signed.exe"
}

test_a_signed_product_verifies_reads_and_installs_silently() {
  local setup dest verdict
  make_certificate
  signed_product
  setup=$E2E_TMP/product/setup-signed.exe
  grep -q "is not branded yet" "$E2E_TMP/build.log" && fail "ffs build --brand left the stub unbranded"

  verdict=$(verify "$setup") || fail "osslsigncode verify fails: $(cat "$E2E_TMP/verify.log")"
  check_eq "signature" "Signature verification: ok" "$verdict"
  note "setup-signed.exe: $verdict ($(stat -c %s "$setup") bytes, unsigned $(stat -c %s "$E2E_TMP/product/setup.exe"))"

  # The tool reads the signed program as it reads the unsigned one.
  check_eq "ffs list" "$(wine "$E2E_EXE_ffs" list "$E2E_TMP/product/setup.exe" | tr -d '\r')" \
    "$(wine "$E2E_EXE_ffs" list "$setup" | tr -d '\r')"
  wine "$E2E_EXE_ffs" verify "$setup" >"$E2E_TMP/ffs-verify.log" 2>&1 ||
    fail "ffs verify fails on the signed program: $(cat "$E2E_TMP/ffs-verify.log")"
  wine "$E2E_EXE_ffs" cat "$setup" readme.txt | cmp -s - "$E2E_SOURCE/examples/payload/readme.txt" ||
    fail "ffs cat of the signed program differs"

  # A brand after signing is refused, and the signed program is left as it was.
  cp "$setup" "$E2E_TMP/late.exe"
  wine "$E2E_EXE_ffs" brand "$E2E_TMP/late.exe" "Someone Else" >"$E2E_TMP/brand.log" 2>&1 &&
    fail "ffs brand accepted a signed program"
  grep -q "brand before signing" "$E2E_TMP/brand.log" || fail "the refusal does not say why: $(cat "$E2E_TMP/brand.log")"
  cmp -s "$setup" "$E2E_TMP/late.exe" || fail "the refused brand changed the program"

  start setup "$setup" -silent '-dir=C:\Signed Product'
  expect_exit setup 0 120
  dest="$E2E_DRIVE_C/Signed Product"
  for f in readme.txt docs/guide.txt data/templates/daily.qwn; do
    cmp -s "$E2E_SOURCE/examples/payload/$f" "$dest/$f" || fail "$f differs from its source"
  done
  { printf 'Quillwort Notes 2.4\r\nThis copy is registered to: %s\0' "$brand"
    tail -c +$((49 + 27 + 1)) "$E2E_SOURCE/examples/payload/registered.txt"; } >"$E2E_TMP/registered.txt"
  cmp -s "$E2E_TMP/registered.txt" "$dest/registered.txt" || fail "registered.txt does not carry the build's brand"

  # The installed uninstaller keeps its signature (its record lies within the
  # certificate table), finds its record and removes the product.
  python3 "$(readers)/uninst-record.py" "$dest/uninst.exe" "$E2E_TMP/script.dat" >"$E2E_TMP/record.txt" ||
    fail "the installed uninstaller has no record"
  cmp -s "$E2E_TMP/script.dat" "$E2E_SOURCE/examples/install.dat" || fail "the record's script copy differs"
  verdict=$(verify "$dest/uninst.exe") || fail "the installed uninst.exe does not verify: $(cat "$E2E_TMP/verify.log")"
  check_eq "installed uninst.exe" "Signature verification: ok" "$verdict"
  note "installed uninst.exe: $verdict"
  wait_until 30 "argrecord finished" '[ "$(grep -c . "$dest/bin/argrecord.txt" 2>/dev/null)" -ge 2 ]'
  start uninst "$dest/uninst.exe" -silent
  expect_exit uninst 0 60
  [ ! -e "$dest/readme.txt" ] || fail "the signed uninstaller left readme.txt"
}

# The top-level "#32770" window titled TITLE other than the window EXCEPT.
other_window() {
  local title=$1 except=$2
  wait_until 30 "a window '$title' besides $except" \
    '[ -n "$(ui_try windows | grep "class=#32770 title=$title visible=1" | grep -v "^$except ")" ]'
  ui windows | grep "class=#32770 title=$title visible=1" | grep -v "^$except " | head -n1 | cut -d' ' -f1
}

test_a_signed_product_installs_through_its_dialogs() {
  local setup main dlg box dest='C:\Signed Dialogs'
  make_certificate
  signed_product
  setup=$E2E_TMP/product/setup-signed.exe
  start setup "$setup"
  main=$(ui wait-window -title "Quillwort Notes Installation" -class InstallGotClass -timeout 30)
  dlg=$(ui wait-window -title "Welcome to Quillwort Notes" -class "#32770" -owner "$main" -timeout 30)
  ui click "$dlg" 1                                      # Continue
  ui wait-gone "$dlg"
  dlg=$(ui wait-window -prefix "" -class "#32770" -owner "$main" -timeout 30)
  check_match "agreement" "I Accept" "$(ui controls "$dlg")"
  ui click "$dlg" 1                                      # I Accept
  ui wait-gone "$dlg"
  dlg=$(ui wait-window -title "Installation Directory..." -class "#32770" -owner "$main" -timeout 30)
  ui settext "$dlg" 1009 "$dest"
  ui click "$dlg" 1
  box=$(other_window "Installation Directory..." "$dlg")
  ui click "$box" 6                                      # Yes
  box=$(ui wait-window -title "Quillwort Notes is ready" -class "#32770" -owner "$main" -timeout 120)
  ui click "$box" 1
  expect_exit setup 0 60
  local folder=$E2E_DRIVE_C/Signed\ Dialogs
  for f in readme.txt docs/guide.txt data/templates/daily.qwn; do
    cmp -s "$E2E_SOURCE/examples/payload/$f" "$folder/$f" || fail "$f differs from its source"
  done
  grep -qa "registered to: $brand" "$folder/registered.txt" || fail "registered.txt does not carry the brand"
  wait_until 30 "argrecord finished" '[ "$(grep -c . "$folder/bin/argrecord.txt" 2>/dev/null)" -ge 2 ]'
}
