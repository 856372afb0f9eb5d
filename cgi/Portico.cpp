// Portico: reading a CGI request and decoding its form fields, writing lines
// and page frames to standard output, and the error page.
#include "Portico.h"

#include <cstdlib>
#include <cstring>

#ifndef CGI_ADMIN_ADDRESS
#define CGI_ADMIN_ADDRESS "webmaster@localhost"
#endif
#ifndef CGI_BODY_LIMIT
#define CGI_BODY_LIMIT 1048576
#endif
#define CGI_STRINGIFY2(x) #x
#define CGI_STRINGIFY(x) CGI_STRINGIFY2(x)

// The largest POST body the program reads, in bytes. A CONTENT_LENGTH above it
// is refused before anything is allocated.
static_assert(CGI_BODY_LIMIT > 0 && CGI_BODY_LIMIT <= 0x7fffffff, "CGI_BODY_LIMIT must fit 31 bits");
static const int32_t kBodyLimit = CGI_BODY_LIMIT;

const char* const kCgiVariableNames[CGI_VARIABLE_COUNT] = {
    "HTTP_ACCEPT", "AUTH_TYPE", "CONTENT_LENGTH", "CONTENT_TYPE", "HTTP_COOKIE",
    "GATEWAY_INTERFACE", "PATH_INFO", "PATH_TRANSLATED", "QUERY_STRING",
    "HTTP_REFERER", "REMOTE_ADDR", "REMOTE_HOST", "REMOTE_IDENT", "REMOTE_USER",
    "REQUEST_METHOD", "SCRIPT_NAME", "SERVER_SOFTWARE", "SERVER_NAME",
    "SERVER_PORT", "SERVER_PROTOCOL", "HTTP_USER_AGENT",
};

// A block of decoded texts: the copy of one form text that AddPairs decodes in
// place. The bytes follow the header.
struct CgiTextBlock {
    CgiTextBlock* next;
};

static const FormPair kEmptyPair = {"", 0, "", 0};

int CgiRaise(CgiRequest* request, int32_t number, const char* description) {
    if (request->error_number == CGI_ERROR_NONE) {
        request->error_number = number;
        request->error_description = description;
    }
    return 0;
}

// ---- The content length ----------------------------------------------------

// The number CONTENT_LENGTH begins with: blanks skipped, an optional sign,
// decimal digits with an optional fraction rounded to the nearest integer
// (halves to the even neighbour); 0 when no digit comes. Anything after the
// number is ignored. Returns 0 when the number is beyond a signed 32-bit one.
static int ParseContentLength(const char* text, int32_t* result) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The magnitude saturates just above 2^31, which is enough to tell the
    // range apart however many digits follow.
    const uint64_t kSaturated = (uint64_t{1} << 31) + 1;
    uint64_t whole = 0;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + static_cast<unsigned>(*p++ - '0');
        if (whole > kSaturated) whole = kSaturated;
    }
    if (*p == '.') {
        p++;
        // The first fraction digit decides, the rest only matter for a half.
        int first = -1, rest_nonzero = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            if (first < 0) first = *p - '0';
            else if (*p != '0') rest_nonzero = 1;
        }
        if (first > 5 || (first == 5 && (rest_nonzero || (whole & 1)))) whole++;
    }
    const uint64_t limit = negative ? (uint64_t{1} << 31) : (uint64_t{1} << 31) - 1;
    if (whole > limit) return 0;
    *result = negative ? static_cast<int32_t>(-static_cast<int64_t>(whole)) : static_cast<int32_t>(whole);
    return 1;
}

// ---- The request -----------------------------------------------------------

int StartRequest(CgiRequest* request, CgiHandle input, CgiHandle output, CgiLookup lookup) {
    request->input = input;
    request->output = output;
    // A page that replaces this program's output on a file starts here.
    request->output_start = CgiTell(output);
    request->admin_address = CGI_ADMIN_ADDRESS;
    request->error_number = CGI_ERROR_NONE;
    request->error_description = "";
    request->error_text[0] = '\0';
    for (int i = 0; i < CGI_VARIABLE_COUNT; i++) {
        const char* value = lookup(kCgiVariableNames[i]);
        request->variables[i] = value ? value : "";
    }
    request->content_length = 0;
    request->body = nullptr;
    request->body_length = 0;
    request->pairs = nullptr;
    request->pair_count = 0;
    request->texts = nullptr;

    if (!ParseContentLength(request->variables[CGI_CONTENT_LENGTH], &request->content_length)) {
        return CgiRaise(request, CGI_ERROR_CONTENT_RANGE,
                        "CONTENT_LENGTH is beyond the range of a 32-bit number.");
    }
    request->pairs = static_cast<FormPair*>(malloc(sizeof(FormPair)));
    if (!request->pairs) return CgiRaise(request, CGI_ERROR_MEMORY, "Out of memory.");
    request->pairs[0] = kEmptyPair;
    request->pair_count = 1;
    return 1;
}

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether text holds word anywhere, ASCII letters compared without case.
static int ContainsNoCase(const char* text, const char* word) {
    for (; *text; text++) {
        size_t i = 0;
        while (word[i] && LowerAscii(text[i]) == LowerAscii(word[i])) i++;
        if (!word[i]) return 1;
    }
    return 0;
}

int ReadForm(CgiRequest* request) {
    if (strcmp(request->variables[CGI_REQUEST_METHOD], "POST") == 0) {
        int32_t wanted = request->content_length;
        if (wanted < 0) return CgiRaise(request, CGI_ERROR_CONTENT_NEGATIVE, "CONTENT_LENGTH is negative.");
        if (wanted > kBodyLimit) {
            return CgiRaise(request, CGI_ERROR_CONTENT_LIMIT,
                            "Request body larger than the limit of " CGI_STRINGIFY(CGI_BODY_LIMIT) " bytes.");
        }
        request->body = static_cast<char*>(malloc(static_cast<size_t>(wanted) + 1));
        if (!request->body) return CgiRaise(request, CGI_ERROR_MEMORY, "Out of memory.");
        // Each read asks for the missing rest; an input that ends or fails
        // early ends the loop with what arrived.
        size_t length = 0;
        while (length < static_cast<size_t>(wanted)) {
            size_t got = CgiRead(request->input, request->body + length, static_cast<size_t>(wanted) - length);
            if (got == 0) break;
            length += got;
        }
        request->body[length] = '\0';
        request->body_length = length;
        if (ContainsNoCase(request->variables[CGI_CONTENT_TYPE], "www-form-urlencoded") &&
            !AddPairs(request, request->body, request->body_length)) {
            return 0;
        }
    }
    const char* query = request->variables[CGI_QUERY_STRING];
    return AddPairs(request, query, strlen(query));
}

// ---- Form text ---------------------------------------------------------------

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int UrlDecode(CgiRequest* request, char* text, size_t* length) {
    size_t in = 0, out = 0, end = *length;
    while (in < end) {
        char c = text[in++];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // One or two hex digits, as many as follow; no blanks, no signs.
            size_t digits = end - in < 2 ? end - in : 2;
            int code = 0;
            for (size_t i = 0; i < digits; i++) {
                int digit = HexDigit(text[in + i]);
                if (digit < 0) digits = 0;
                code = code * 16 + digit;
            }
            if (digits == 0) {
                return CgiRaise(request, CGI_ERROR_URLDECODE, "Invalid data passed to UrlDecode() function.");
            }
            in += digits;
            c = static_cast<char>(code);
        }
        text[out++] = c;
    }
    *length = out;
    return 1;
}

int AddPairs(CgiRequest* request, const char* text, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length; i++) count += text[i] == '=';
    if (count == 0) return 1;

    FormPair* pairs = static_cast<FormPair*>(realloc(request->pairs, (request->pair_count + count) * sizeof(FormPair)));
    if (!pairs) return CgiRaise(request, CGI_ERROR_MEMORY, "Out of memory.");
    request->pairs = pairs;
    size_t first = request->pair_count;
    for (size_t i = 0; i < count; i++) pairs[first + i] = kEmptyPair;
    request->pair_count = first + count;

    // The names and values are decoded in place in a copy of the text; every
    // decoded text is at most as long as its source and ends on the "=" or
    // "&" that followed it, or on the copy's own NUL.
    CgiTextBlock* block = static_cast<CgiTextBlock*>(malloc(sizeof(CgiTextBlock) + length + 1));
    if (!block) return CgiRaise(request, CGI_ERROR_MEMORY, "Out of memory.");
    block->next = request->texts;
    request->texts = block;
    char* copy = reinterpret_cast<char*>(block + 1);
    memcpy(copy, text, length);
    copy[length] = '\0';

    size_t start = 0;
    for (size_t i = first; i < first + count; i++) {
        const char* equals = start < length ? static_cast<const char*>(memchr(copy + start, '=', length - start)) : nullptr;
        if (!equals) break;
        size_t e = static_cast<size_t>(equals - copy);
        const char* ampersand = static_cast<const char*>(memchr(copy + e + 1, '&', length - e - 1));
        size_t a = ampersand ? static_cast<size_t>(ampersand - copy) : length;

        FormPair* pair = &pairs[i];
        pair->name = copy + start;
        pair->name_length = e - start;
        if (!UrlDecode(request, copy + start, &pair->name_length)) return 0;
        copy[start + pair->name_length] = '\0';
        pair->value = copy + e + 1;
        pair->value_length = a - e - 1;
        if (!UrlDecode(request, copy + e + 1, &pair->value_length)) return 0;
        copy[e + 1 + pair->value_length] = '\0';
        start = a + 1;
    }
    return 1;
}

void EndRequest(CgiRequest* request) {
    free(request->body);
    request->body = nullptr;
    free(request->pairs);
    request->pairs = nullptr;
    request->pair_count = 0;
    while (CgiTextBlock* block = request->texts) {
        request->texts = block->next;
        free(block);
    }
}

// ---- Output ------------------------------------------------------------------

void MakeErrorText(CgiRequest* request) {
    // The number is written the way a signed conversion renders it: a space
    // in the sign's place for a number that is not negative.
    char number[16];
    char* p = number + sizeof number;
    *--p = '\0';
    int64_t value = request->error_number;
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    *--p = value < 0 ? '-' : ' ';

    char* out = request->error_text;
    char* end = out + sizeof request->error_text - 1;
    for (const char* part : {request->error_description, " Error Number = ", static_cast<const char*>(p)}) {
        while (*part && out < end) *out++ = *part++;
    }
    *out = '\0';
}

void PutLine(CgiRequest* request, std::initializer_list<const char*> parts) {
    // Most lines fit the stack buffer; a long SCRIPT_NAME takes the heap.
    char local[1024];
    size_t total = 2;
    for (const char* part : parts) total += strlen(part);
    char* line = total <= sizeof local ? local : static_cast<char*>(malloc(total));
    if (!line) return;
    char* out = line;
    for (const char* part : parts) {
        size_t length = strlen(part);
        memcpy(out, part, length);
        out += length;
    }
    *out++ = '\r';
    *out++ = '\n';
    CgiWrite(request->output, line, total);
    if (line != local) free(line);
}

void PutPageHead(CgiRequest* request, const char* title) {
    PutLine(request, {"Status: 200 OK"});
    PutLine(request, {"Content-type: text/html\r\n"});
    PutLine(request, {"<HTML><HEAD><TITLE>", title, "</TITLE></HEAD>"});
    PutLine(request, {"<BODY>"});
}

void PutPageEnd(CgiRequest* request) {
    PutLine(request, {"</BODY></HTML>"});
}

void PutErrorPage(CgiRequest* request) {
    // On a file the page goes where this program's output began, over
    // whatever was written since; a pipe cannot seek and the page follows.
    if (request->output_start >= 0) CgiSeek(request->output, request->output_start);
    PutPageHead(request, "Internal Error");
    PutLine(request, {"<H1>Error in ", request->variables[CGI_SCRIPT_NAME], "</H1>"});
    PutLine(request, {"Ha ocurrido el siguiente error interno:"});
    PutLine(request, {"<PRE>", request->error_text, "</PRE>"});
    PutLine(request, {"<I>Por favor</I> revise lo que usted estaba haciendo cuando ocurrio este problema, "});
    PutLine(request, {"y notifiquelo al administrador de este sistema para que corrija el problema"});
    PutLine(request, {"Para contactar al Administrador:<br>"});
    PutLine(request, {"<A HREF=\"mailto:", request->admin_address, "\">"});
    PutLine(request, {"<ADDRESS>&lt;", request->admin_address, "&gt;</ADDRESS></A>"});
    PutPageEnd(request);
    // A longer earlier output behind the page is cut off.
    CgiTruncate(request->output);
}
