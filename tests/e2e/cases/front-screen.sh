# setup.exe with the sample product of examples/: the full-screen window
# painted before the first dialog (gradient bands and text items checked
# pixel by pixel), then MESSAGE and AGREEMENT driven through every way out.

# Packs the sample product behind the setup stub into $E2E_TMP/product.
sample_product() {
  local dir=$E2E_TMP/product
  mkdir -p "$dir" && cp "$E2E_SOURCE"/examples/{welcome.txt,licence.txt,Comfortaa-Bold.ttf,OpenSans-Regular.ttf} "$dir" ||
    fail "cannot copy the sample product"
  # The display part of the script: up to its AGREEMENT (the installation
  # after it is the install-* cases' subject).
  sed '/AGREEMENT:/q' "$E2E_SOURCE/examples/install.dat" >"$dir/install.dat"
  cp "$E2E_EXE_setup" "$dir/stub.exe"
  (cd "$dir" && wine "$E2E_EXE_ffs" pack -o setup.exe --stub stub.exe --method best \
     install.dat welcome.txt licence.txt Comfortaa-Bold.ttf OpenSans-Regular.ttf) >"$E2E_TMP/pack.log" 2>&1 ||
    fail "ffs pack failed: $(cat "$E2E_TMP/pack.log")"
  echo "$dir/setup.exe"
}

# One channel of gradient colour i (0..255) from s to e: trunc(trunc(s(1-t)) + e t), t = i/256.
blend() { awk -v s="$1" -v e="$2" -v i="$3" 'BEGIN { t = i / 256; printf "%d", int(int(s * (1 - t)) + e * t) }'; }
gradient_colour() {
  printf '#%02X%02X%02X' "$(blend 17 0 "$1")" "$(blend 21 0 "$1")" "$(blend 147 0 "$1")"
}

main_window() { ui wait-window -title "Quillwort Notes Installation" -class InstallGotClass -timeout 30; }

# Checks that a text item's colour lies inside the box its anchor and words give:
# the bounding box of COLOUR within the area "X Y W H" (the item's band of the
# screen, clear of the dialog and of other items of its colour) must satisfy the
# shell test CONDITION on bx by bw bh (left, top, width, height).
check_item() {
  local what=$1 png=$2 colour=$3 area=$4 condition=$5 bx by bw bh box
  # shellcheck disable=SC2086
  box=$(bbox "$png" "$colour" $area) || fail "$what: no pixel of $colour in $area"
  read -r bx by bw bh <<<"$box"
  note "$what: $colour in $bx,$by ${bw}x$bh"
  eval "$condition" || fail "$what: $colour at $bx,$by ${bw}x$bh breaks $condition"
}

test_screen_is_painted_before_the_first_dialog() {
  local setup main dlg png l t r b
  setup=$(sample_product)
  start setup "$setup"
  main=$(main_window)
  check_eq "main window" "0 0 1024 768" "$(ui rect "$main")"
  check_match "popup without caption bar" 'class=InstallGotClass title=Quillwort Notes Installation visible=1 rect=0,0,1024,768' \
    "$(ui windows)"
  dlg=$(ui wait-window -title "Welcome to Quillwort Notes" -class "#32770" -owner "$main" -timeout 20)
  ui sync "$main"
  png=$(shot painted)
  cp "$png" "$E2E_ARTEFACTS/../front-painted-screen.png"

  # 768 rows in 256 bands of 3: band j fills rows 3j..3j+2. Column 5 has no text.
  check_eq "top row" "#111593" "$(pixel "$png" 5 0)"
  local j
  for j in 0 1 64 128 200 255; do
    check_eq "band $j" "$(gradient_colour $j)" "$(pixel "$png" 5 $((3 * j + 1)))"
  done

  # Anchors on 1024x768: (512,61) BOLD,CENTERX; (993,23) RIGHT; (993,744) RIGHT,UP;
  # (30,744) UP; (61,291) LEFT,DOWN; (512,576) CENTERX,CENTERY.
  check_item "title" "$png" "#FFFFFF" "0 0 1024 160" '[ $by -ge 61 ] && [ $((bx + bw / 2 - 512)) -le 3 ] && [ $((512 - bx - bw / 2)) -le 3 ]'
  check_item "feature" "$png" "#FFFFFF" "0 250 330 250" '[ $bx -ge 61 ] && [ $bx -le 70 ] && [ $by -ge 291 ] && [ $by -le 300 ]'
  check_item "subtitle" "$png" "#FFDC78" "0 120 1024 110" '[ $by -ge 161 ] && [ $((bx + bw / 2 - 512)) -le 3 ] && [ $((512 - bx - bw / 2)) -le 3 ]'
  check_item "corner" "$png" "#FF8040" "0 0 1024 120" '[ $((bx + bw)) -le 994 ] && [ $((bx + bw)) -ge 980 ] && [ $by -ge 23 ] && [ $by -lt 40 ]'
  check_item "maker" "$png" "#C8C8FF" "512 600 512 168" '[ $((bx + bw)) -le 994 ] && [ $((bx + bw)) -ge 980 ] && [ $((by + bh)) -le 745 ] && [ $((by + bh)) -ge 725 ]'
  check_item "copyright" "$png" "#A0A0A0" "0 600 512 168" '[ $bx -ge 30 ] && [ $bx -le 40 ] && [ $((by + bh)) -le 745 ] && [ $((by + bh)) -ge 725 ]'
  check_item "tagline" "$png" "#78FFA0" "0 540 1024 100" '[ $((bx + bw / 2 - 512)) -le 3 ] && [ $((512 - bx - bw / 2)) -le 3 ] && [ $((by + bh / 2 - 576)) -le 8 ] && [ $((576 - by - bh / 2)) -le 8 ]'

  # The dialog shows the message with its paragraph lines joined (compared
# without the CRs, which the reply's escapes do not keep apart).
  check_eq "message" $'Thank you for choosing Quillwort Notes. This program will install it on your computer and keep your notes where they were.\n\nPress Continue to go on, or Exit Setup to leave without changing anything.' \
    "$(ui text "$dlg" 1013 | tr -d '\r')"
  ui click "$dlg" 1
  dlg=$(ui wait-window -title "End User Agreement..." -class "#32770" -owner "$main" -timeout 20)
  ui click "$dlg" 1
  expect_exit setup 0
}

# The abort question, answered: prints nothing; the box must be owned by main.
answer_abort() {
  local main=$1 answer=$2 box
  box=$(ui wait-window -title "Quillwort Notes Installation..." -class "#32770" -owner "$main" -timeout 20)
  check_eq "question" "Do you want to abort the installation?" "$(ui text "$box" 0xFFFF)"
  ui click "$box" "$answer"
  ui wait-gone "$box"
}

test_agreement_refused_by_enter_and_escape_then_accepted() {
  local setup main dlg
  setup=$(sample_product)
  start setup "$setup"
  main=$(main_window)
  dlg=$(ui wait-window -title "Welcome to Quillwort Notes" -class "#32770" -timeout 20)
  ui key "$dlg" Enter                       # "Continue" is the default
  ui wait-gone "$dlg"
  dlg=$(ui wait-window -title "End User Agreement..." -class "#32770" -timeout 20)
  check_eq "agreement" $'QUILLWORT NOTES LICENCE\n\nYou may install and use this program on any number of computers that you own or use.\n\nYou may not sell it, nor remove this notice.\n\nThe program comes without any warranty: Fernhollow Software is not liable for lost notes.' \
    "$(ui text "$dlg" 1012 | tr -d '\r')"
  ui key "$dlg" Enter                       # "I Do Not Accept" is the default
  answer_abort "$main" 7                    # No: the same dialog again
  dlg=$(ui wait-window -title "End User Agreement..." -class "#32770" -timeout 20)
  ui key "$dlg" Escape
  answer_abort "$main" 7
  dlg=$(ui wait-window -title "End User Agreement..." -class "#32770" -timeout 20)
  ui click "$dlg" 1                         # "I Accept"
  expect_exit setup 0
}

test_exit_setup_asks_and_yes_ends_with_code_0() {
  local setup main dlg
  setup=$(sample_product)
  start setup "$setup"
  main=$(main_window)
  dlg=$(ui wait-window -title "Welcome to Quillwort Notes" -class "#32770" -timeout 20)
  ui click "$dlg" 2                          # "Exit Setup"
  answer_abort "$main" 7
  # The retry shows the message again, under the default caption: TEXT was used up.
  dlg=$(ui wait-window -title "Welcome..." -class "#32770" -owner "$main" -timeout 20)
  ui click "$dlg" 2
  answer_abort "$main" 6
  expect_exit setup 0
}
