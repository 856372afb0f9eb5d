#!/bin/sh
# Whole-program tests of the CGI program: each case runs the built program with
# a CGI environment and a body on standard input and compares every byte of
# standard output with the page it must write.
#   cgi-run.sh WORKDIR PROGRAM ADMIN BODY_LIMIT [RUNNER [LAUNCHER]]
# RUNNER runs a win32 program (the build's wine-run.sh); LAUNCHER is a win32
# program that starts PROGRAM with standard output on a file it opens itself,
# as a Windows web server would (the handles Wine makes of inherited Unix
# descriptors cannot be cut with SetEndOfFile). Every run has a time limit, so
# a program that waits for input that never comes fails instead of hanging.
set -u
work=$1 program=$2 admin=$3 limit=$4 runner=${5:-} launcher=${6:-}
mkdir -p "$work" && cd "$work" || exit 1
failures=0
seconds=20
[ -n "$runner" ] && seconds=120   # Wine starts slowly on a busy machine

reply_page() {
  printf '%s\r\n' "Status: 200 OK" "Content-type: text/html" "" \
    "<HTML><HEAD><TITLE>Titulo</TITLE></HEAD>" "<BODY>" \
    "<center><H1>Su solicitud ha sido aceptada. Bienvenido</H1></center><br>" \
    "<h1></h1>" "</BODY></HTML>"
}

# error_page SCRIPT_NAME DESCRIPTION NUMBER
error_page() {
  printf '%s\r\n' "Status: 200 OK" "Content-type: text/html" "" \
    "<HTML><HEAD><TITLE>Internal Error</TITLE></HEAD>" "<BODY>" \
    "<H1>Error in $1</H1>" "Ha ocurrido el siguiente error interno:" \
    "<PRE>$2 Error Number =  $3</PRE>" \
    "<I>Por favor</I> revise lo que usted estaba haciendo cuando ocurrio este problema, " \
    "y notifiquelo al administrador de este sistema para que corrija el problema" \
    "Para contactar al Administrador:<br>" \
    "<A HREF=\"mailto:$admin\">" "<ADDRESS>&lt;$admin&gt;</ADDRESS></A>" "</BODY></HTML>"
}
decode_error() { error_page "$1" "Invalid data passed to UrlDecode() function." 65001; }

cgi_variables="HTTP_ACCEPT AUTH_TYPE CONTENT_LENGTH CONTENT_TYPE HTTP_COOKIE GATEWAY_INTERFACE
  PATH_INFO PATH_TRANSLATED QUERY_STRING HTTP_REFERER REMOTE_ADDR REMOTE_HOST REMOTE_IDENT
  REMOTE_USER REQUEST_METHOD SCRIPT_NAME SERVER_SOFTWARE SERVER_NAME SERVER_PORT
  SERVER_PROTOCOL HTTP_USER_AGENT"
unset_all=""
for v in $cgi_variables; do unset_all="$unset_all -u $v"; done

# check NAME MODE BODY EXPECTED-COMMAND VAR=VALUE...
#   MODE plain:  standard output is a new file.
#   MODE file:   standard output is a file already holding longer text, opened
#                without truncation; the page must replace it and cut it off.
#   MODE pipe:   standard output is a pipe that already carries a line; the
#                page must follow it.
#   MODE closed: standard input is closed; standard output a new file.
check() {
  name=$1 mode=$2 body=$3 expected=$4
  shift 4
  printf '%s' "$body" > in.bin
  eval "$expected" > expected.bin
  rm -f out.bin
  case $mode in
    plain)
      env $unset_all "$@" timeout $seconds $runner "$program" < in.bin > out.bin ;;
    file)
      awk 'BEGIN { for (i = 0; i < 400; i++) printf "earlier output line %d\r\n", i }' > out.bin
      if [ -n "$launcher" ]; then
        env $unset_all "$@" timeout $seconds $runner "$launcher" "$program" "$PWD/in.bin" "$PWD/out.bin"
      else
        env $unset_all "$@" timeout $seconds $runner "$program" < in.bin 1<> out.bin
      fi ;;
    pipe)
      printf 'X-Earlier: line\r\n' > prefix.bin
      cat prefix.bin expected.bin > expected2.bin && mv expected2.bin expected.bin
      { cat prefix.bin; env $unset_all "$@" timeout $seconds $runner "$program" < in.bin; } | cat > out.bin ;;
    closed)
      env $unset_all "$@" timeout $seconds $runner "$program" <&- > out.bin ;;
  esac
  if cmp -s expected.bin out.bin; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    echo "  expected:"; od -c expected.bin | head -20 | sed 's/^/    /'
    echo "  got:"; od -c out.bin | head -20 | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# check_hangup NAME VAR=VALUE...
#   Standard output is a pipe whose reader is gone before the program starts,
#   as when the client hung up. The page is lost, but the program must end
#   with its exit code 0, not be killed by SIGPIPE. perl makes the pipe,
#   closes its reading end and starts the program with SIGPIPE at its default
#   action, whatever this shell inherited.
check_hangup() {
  name=$1
  shift
  : > in.bin
  env $unset_all "$@" timeout $seconds perl -e '
    $SIG{PIPE} = "DEFAULT";
    pipe(my $reader, my $writer) or die "pipe: $!";
    close $reader;
    open(STDOUT, ">&", $writer) or die "dup: $!";
    close $writer;
    exec @ARGV or die "exec: $!"' "$program" < in.bin
  status=$?
  if [ "$status" -eq 0 ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: exit status $status (141 is death by SIGPIPE)"
    failures=$((failures + 1))
  fi
}

form=CONTENT_TYPE=application/x-www-form-urlencoded
script=SCRIPT_NAME=/cgi-bin/cgi
check "GET gives the eight-line reply" plain "" reply_page \
  REQUEST_METHOD=GET QUERY_STRING='a=1&b=2' $script
check "POST with a form body and a query string" plain "a=1&b=2" reply_page \
  REQUEST_METHOD=POST $form CONTENT_LENGTH=7 QUERY_STRING='c=3' $script
check "POST form body is decoded" plain "a=1&q=%G1" "decode_error /cgi-bin/cgi" \
  REQUEST_METHOD=POST $form CONTENT_LENGTH=9 $script
check "POST multipart body is read, not parsed" plain "a=1&q=%G1" reply_page \
  REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=xyz' CONTENT_LENGTH=9 $script
check "lower-case post reads no body" plain "a=1&q=%G1" reply_page \
  REQUEST_METHOD=post $form CONTENT_LENGTH=9 $script
check "bad escape on a file: the page replaces the output" file "" "decode_error /cgi-bin/cgi" \
  REQUEST_METHOD=GET QUERY_STRING='q=%G1' $script
check "bad escape on a pipe: the page follows the output" pipe "" "decode_error /cgi-bin/cgi" \
  REQUEST_METHOD=GET QUERY_STRING='q=%G1' $script
check "lone percent and no SCRIPT_NAME" plain "" "decode_error ''" \
  REQUEST_METHOD=GET QUERY_STRING='q=%'
check "negative CONTENT_LENGTH" plain "a=1" "error_page /cgi-bin/cgi 'CONTENT_LENGTH is negative.' 65003" \
  REQUEST_METHOD=POST $form CONTENT_LENGTH=-1 $script
check "CONTENT_LENGTH beyond 32 bits" plain "" \
  "error_page /cgi-bin/cgi 'CONTENT_LENGTH is beyond the range of a 32-bit number.' 65002" \
  REQUEST_METHOD=GET CONTENT_LENGTH=4294967296 $script
check "CONTENT_LENGTH above the body limit" plain "a=1" \
  "error_page /cgi-bin/cgi 'Request body larger than the limit of $limit bytes.' 65004" \
  REQUEST_METHOD=POST $form CONTENT_LENGTH=$((limit + 1)) $script
check "body shorter than CONTENT_LENGTH" plain "a=1&b=2" reply_page \
  REQUEST_METHOD=POST $form CONTENT_LENGTH=1000 $script
check "CONTENT_LENGTH that is no number" plain "a=1&q=%G1" reply_page \
  REQUEST_METHOD=POST $form CONTENT_LENGTH=abc $script
if [ -z "$runner" ]; then
  check "standard input closed" closed "" reply_page \
    REQUEST_METHOD=POST $form CONTENT_LENGTH=10 $script
  # Broken pipes raise SIGPIPE on POSIX only.
  check_hangup "reader gone: the reply page is lost, the exit is normal" \
    REQUEST_METHOD=GET QUERY_STRING='a=1' $script
  check_hangup "reader gone: the error page is lost, the exit is normal" \
    REQUEST_METHOD=GET QUERY_STRING='q=%G1' $script
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
