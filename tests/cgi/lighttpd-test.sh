#!/bin/sh
# The CGI program behind a real web server: starts lighttpd on 127.0.0.1 with
# mod_cgi serving the program, checks GET, POST and the error page over HTTP
# with curl, and stops the server again.
#   lighttpd-test.sh WORKDIR PROGRAM ADMIN
# Exits 77 (skipped) when lighttpd or curl is not installed.
set -u
work=$1 program=$2 admin=$3
. "$(dirname "$0")/lighttpd-start.sh"
url="http://127.0.0.1:$port/cgi-bin/cgi"

reply_body() {
  printf '%s\r\n' "<HTML><HEAD><TITLE>Titulo</TITLE></HEAD>" "<BODY>" \
    "<center><H1>Su solicitud ha sido aceptada. Bienvenido</H1></center><br>" \
    "<h1></h1>" "</BODY></HTML>"
}
error_body() {
  printf '%s\r\n' "<HTML><HEAD><TITLE>Internal Error</TITLE></HEAD>" "<BODY>" \
    "<H1>Error in /cgi-bin/cgi</H1>" "Ha ocurrido el siguiente error interno:" \
    "<PRE>Invalid data passed to UrlDecode() function. Error Number =  65001</PRE>" \
    "<I>Por favor</I> revise lo que usted estaba haciendo cuando ocurrio este problema, " \
    "y notifiquelo al administrador de este sistema para que corrija el problema" \
    "Para contactar al Administrador:<br>" \
    "<A HREF=\"mailto:$admin\">" "<ADDRESS>&lt;$admin&gt;</ADDRESS></A>" "</BODY></HTML>"
}

failures=0
# fetch NAME EXPECTED-COMMAND CURL-ARGUMENTS...: status 200, type text/html, the body's bytes.
fetch() {
  name=$1 expected=$2
  shift 2
  eval "$expected" > "$work/expected.bin"
  meta=$(curl -s --max-time 20 -o "$work/got.bin" -w '%{http_code} %{content_type}' "$@")
  if [ "$meta" = "200 text/html" ] && cmp -s "$work/expected.bin" "$work/got.bin"; then
    echo "ok   $name"
  else
    echo "FAIL $name: $meta"; od -c "$work/got.bin" | head -20
    failures=$((failures + 1))
  fi
}
fetch "GET" reply_body "$url?a=1&b=2"
fetch "POST with a form body" reply_body --data 'a=1&b=2' "$url?c=3"
fetch "POST with multipart data" reply_body -F 'q=%G1' "$url"
fetch "error page for a bad escape in the query" error_body "$url?q=%G1"
fetch "error page for a bad escape in the body" error_body --data 'a=1&q=%G1' "$url"

stop
if [ "$failures" -ne 0 ]; then
  cat "$work/error.log" 2>/dev/null
  exit 1
fi
