// Fuzz target for the CGI program. The first byte picks what the rest is:
//   even: a form text for AddPairs;
//   odd:  a whole request, five lines (REQUEST_METHOD, CONTENT_LENGTH,
//         CONTENT_TYPE, QUERY_STRING, SCRIPT_NAME) and then the body,
//         run from StartRequest to the reply or the error page.
// It checks that every pair ends on its NUL, that the list grows by the count
// of "=", and that a page is one whole page of CR LF lines.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Module1.h"
#include "Portico.h"

namespace {

const char* const kFuzzedNames[] = {"REQUEST_METHOD", "CONTENT_LENGTH", "CONTENT_TYPE", "QUERY_STRING", "SCRIPT_NAME"};
std::string g_values[5];

const char* LookUp(const char* name) {
    for (int i = 0; i < 5; i++)
        if (strcmp(name, kFuzzedNames[i]) == 0) return g_values[i].c_str();
    return nullptr;
}

void Check(bool condition) {
    if (!condition) abort();
}

void CheckPairs(const CgiRequest& request) {
    for (size_t i = 0; i < request.pair_count; i++) {
        Check(request.pairs[i].name[request.pairs[i].name_length] == '\0');
        Check(request.pairs[i].value[request.pairs[i].value_length] == '\0');
    }
}

void FuzzForm(const char* text, size_t length) {
    CgiRequest request{};
    g_values[0].clear();
    g_values[1].clear();
    Check(StartRequest(&request, -1, -1, LookUp) == 1);
    size_t equals = 0;
    for (size_t i = 0; i < length; i++) equals += text[i] == '=';
    if (AddPairs(&request, text, length)) {
        Check(request.pair_count == 1 + equals);
        CheckPairs(request);
    } else {
        Check(request.error_number == CGI_ERROR_URLDECODE);
    }
    EndRequest(&request);
}

void FuzzRequest(const char* data, size_t size) {
    // Standard input and output are memory files, reused from run to run.
    static int input = memfd_create("cgi-input", 0);
    static int output = memfd_create("cgi-output", 0);
    const char* end = data + size;
    for (std::string& value : g_values) {
        const char* line = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(end - data)));
        const char* stop = line ? line : end;
        value.assign(data, static_cast<size_t>(stop - data));
        value = value.c_str();  // a variable ends at its first NUL
        data = line ? line + 1 : end;
    }
    Check(ftruncate(input, 0) == 0 && ftruncate(output, 0) == 0);
    Check(pwrite(input, data, static_cast<size_t>(end - data), 0) == end - data);
    lseek(input, 0, SEEK_SET);
    lseek(output, 0, SEEK_SET);

    CgiRequest request{};
    int ok = StartRequest(&request, input, output, LookUp) && ReadForm(&request) && ReplyPage(&request);
    if (!ok) {
        MakeErrorText(&request);
        PutErrorPage(&request);
    } else {
        CheckPairs(request);
    }
    EndRequest(&request);

    off_t length = lseek(output, 0, SEEK_END);
    std::string page(static_cast<size_t>(length), '\0');
    Check(pread(output, page.data(), page.size(), 0) == length);
    const std::string head = "Status: 200 OK\r\nContent-type: text/html\r\n\r\n";
    const std::string tail = "</BODY></HTML>\r\n";
    Check(page.compare(0, head.size(), head) == 0);
    Check(page.size() >= tail.size() && page.compare(page.size() - tail.size(), tail.size(), tail) == 0);
    for (size_t i = 0; i < page.size(); i++)
        if (page[i] == '\n') Check(i > 0 && page[i - 1] == '\r');
    Check(ok || page.find("<PRE>") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    if (data[0] % 2 == 0) FuzzForm(text, size - 1);
    else FuzzRequest(text, size - 1);
    return 0;
}
