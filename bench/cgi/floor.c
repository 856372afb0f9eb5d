/* The floor for the CGI program's request rate: the least a CGI program can
   do, writing the same fixed eight-line reply with one write and nothing else. */
#include <unistd.h>

static const char kReply[] =
    "Status: 200 OK\r\n"
    "Content-type: text/html\r\n"
    "\r\n"
    "<HTML><HEAD><TITLE>Titulo</TITLE></HEAD>\r\n"
    "<BODY>\r\n"
    "<center><H1>Su solicitud ha sido aceptada. Bienvenido</H1></center><br>\r\n"
    "<h1></h1>\r\n"
    "</BODY></HTML>\r\n";

int main(void) {
    return write(1, kReply, sizeof kReply - 1) == (ssize_t)(sizeof kReply - 1) ? 0 : 1;
}
