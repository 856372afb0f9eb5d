#!/bin/sh
# The CGI program in a real browser: lighttpd on 127.0.0.1 serves HTML forms
# and the program; headless Chromium (a fresh profile each time) loads each
# form, which submits itself to /cgi-bin/cgi with GET or POST, and the test
# reads the page the browser rendered from the reply: its heading, and for a
# bad escape the error page's heading and mail link.
#   browser-test.sh WORKDIR PROGRAM ADMIN
# Exits 77 (skipped) when Chromium, lighttpd or curl is not installed.
set -u
work=$1 program=$2 admin=$3
chromium=$(command -v chromium || command -v chromium-browser)
if [ -z "$chromium" ]; then
  echo "SKIP: Chromium is not installed (scripts/deps.sh installs the Debian package chromium)"
  exit 77
fi
. "$(dirname "$0")/lighttpd-start.sh"

# One page per case: a form that the page submits as soon as it is loaded,
# into a frame; when the reply has loaded there, the page copies what the
# browser rendered of it (its title, the text of its headings, its links)
# into its own text, which the headless browser then prints. A bad escape
# cannot be typed into a field (the browser escapes the '%'), so that case
# keeps it in the form's address, which a POST leaves as it is.
form() {
  cat > "$work/root/$1.html" <<PAGE
<html><body><pre id="out">no reply</pre><iframe name="reply"></iframe>
<form method="$2" action="$3" target="reply">$4</form>
<script>
var frame = document.getElementsByName("reply")[0], sent = false;
frame.onload = function () {
  if (!sent) return;
  var page = frame.contentDocument, lines = ["title=" + page.title];
  page.querySelectorAll("h1").forEach(function (h) { lines.push("h1=" + h.textContent); });
  page.querySelectorAll("a").forEach(function (a) { lines.push("a=" + a.getAttribute("href") + " " + a.textContent.replace(/\\s+/g, " ").trim()); });
  document.getElementById("out").textContent = lines.join("\n");
};
sent = true;
document.forms[0].submit();
</script></body></html>
PAGE
}
form get get /cgi-bin/cgi '<input name="a" value="1"><input name="b" value="two words">'
form post post '/cgi-bin/cgi?c=3' '<input name="a" value="1"><textarea name="t">x&amp;y=z</textarea>'
form bad post '/cgi-bin/cgi?q=%G1' '<input name="a" value="1">'

# The document the browser shows once the submitted form's reply has loaded.
rendered() {
  # Root may not use Chromium's sandbox; everyone else keeps it.
  sandbox=""
  [ "$(id -u)" = 0 ] && sandbox=--no-sandbox
  rm -rf "$work/profile"
  timeout 60 "$chromium" --headless $sandbox --disable-gpu --no-first-run --user-data-dir="$work/profile" \
    --virtual-time-budget=5000 --dump-dom "http://127.0.0.1:$port/$1.html" 2>"$work/chromium-$1.log"
}

failures=0
# check NAME PAGE EXPECTED...: each EXPECTED (a fixed text) is in the rendered page.
check() {
  name=$1 page=$2
  shift 2
  rendered "$page" > "$work/$page.dom"
  for expected in "$@"; do
    if ! grep -qF -- "$expected" "$work/$page.dom"; then
      echo "FAIL $name: no '$expected' in the rendered page:"; head -c 2000 "$work/$page.dom"; echo
      tail -5 "$work/chromium-$page.log"
      failures=$((failures + 1))
      return
    fi
  done
  echo "ok   $name"
}
# What the page copied, as the browser prints it ('<' and '>' escaped).
heading='h1=Su solicitud ha sido aceptada. Bienvenido'
check "GET form" get "title=Titulo" "$heading"
check "POST form" post "title=Titulo" "$heading"
check "error page for a bad escape" bad "title=Internal Error" "h1=Error in /cgi-bin/cgi" \
  "a=mailto:$admin &lt;$admin&gt;"

stop
if [ "$failures" -ne 0 ]; then
  cat "$work/error.log" 2>/dev/null
  exit 1
fi
