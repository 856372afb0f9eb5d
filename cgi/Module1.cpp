// Module1: the welcome page. It does not look at the form fields.
#include "Module1.h"

int ReplyPage(CgiRequest* request) {
    PutPageHead(request, "Titulo");
    PutLine(request, {"<center><H1>Su solicitud ha sido aceptada. Bienvenido</H1></center><br>"});
    // The heading carries the description of a run-time error met after the
    // page head; none can arise in the line above, so it is normally empty.
    PutLine(request, {"<h1>", request->error_description, "</h1>"});
    PutPageEnd(request);
    return 1;
}
