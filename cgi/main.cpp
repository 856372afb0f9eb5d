// The CGI program's entry: one request per process. The request is read, the
// reply page written; a run-time error on the way ends in the error page.
#include "Module1.h"
#include "Portico.h"

int main() {
    static CgiRequest request;
    int ok = StartRequest(&request, CgiStdInput(), CgiStdOutput(), CgiGetEnv) &&
             ReadForm(&request) &&
             ReplyPage(&request);
    if (!ok) {
        MakeErrorText(&request);
        PutErrorPage(&request);
    }
    EndRequest(&request);
    return 0;
}
