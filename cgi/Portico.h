// Portico: the CGI program's support module. The request side reads the CGI
// environment and a POST body into the one CgiRequest and decodes URL-encoded
// form text into name/value pairs; the reply side writes CR LF lines, the page
// frame every page shares, and the error page that ends a failed request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "stdhandles.h"

// Run-time errors that end a request in the error page.
enum : int32_t {
    CGI_ERROR_NONE = 0,
    CGI_ERROR_URLDECODE = 65001,       // a "%" not followed by one or two hex digits
    CGI_ERROR_CONTENT_RANGE = 65002,   // CONTENT_LENGTH beyond a signed 32-bit number
    CGI_ERROR_CONTENT_NEGATIVE = 65003,// a POST with a negative CONTENT_LENGTH
    CGI_ERROR_CONTENT_LIMIT = 65004,   // a POST body larger than CGI_BODY_LIMIT
    CGI_ERROR_MEMORY = 65005,          // no memory for the body or the pairs
};

// The CGI variables, in the order StartRequest reads them.
enum CgiVariable {
    CGI_HTTP_ACCEPT, CGI_AUTH_TYPE, CGI_CONTENT_LENGTH, CGI_CONTENT_TYPE, CGI_HTTP_COOKIE,
    CGI_GATEWAY_INTERFACE, CGI_PATH_INFO, CGI_PATH_TRANSLATED, CGI_QUERY_STRING,
    CGI_HTTP_REFERER, CGI_REMOTE_ADDR, CGI_REMOTE_HOST, CGI_REMOTE_IDENT, CGI_REMOTE_USER,
    CGI_REQUEST_METHOD, CGI_SCRIPT_NAME, CGI_SERVER_SOFTWARE, CGI_SERVER_NAME,
    CGI_SERVER_PORT, CGI_SERVER_PROTOCOL, CGI_HTTP_USER_AGENT,
    CGI_VARIABLE_COUNT
};

// The environment variable names, indexed by CgiVariable.
extern const char* const kCgiVariableNames[CGI_VARIABLE_COUNT];

// One decoded form field. Both texts are NUL-terminated and may hold NUL bytes
// of their own (from %00), so each carries its length.
struct FormPair {
    const char* name;
    size_t name_length;
    const char* value;
    size_t value_length;
};

struct CgiTextBlock;

// Everything one request needs; one per process.
struct CgiRequest {
    CgiHandle input;                // standard input: the POST body
    CgiHandle output;               // standard output: the page
    int64_t output_start;           // where the page starts when output is a file, else -1
    const char* admin_address;      // the site administrator's e-mail address

    int32_t error_number;           // the pending run-time error, CGI_ERROR_NONE when none
    const char* error_description;  // its text, "" when none
    char error_text[128];           // description, " Error Number = " and the number

    const char* variables[CGI_VARIABLE_COUNT];  // never null; unset reads as ""
    int32_t content_length;         // CONTENT_LENGTH as a number
    char* body;                     // the POST body as read, NUL-terminated
    size_t body_length;             // bytes read, at most content_length

    FormPair* pairs;                // pairs[0] is the empty element, never filled
    size_t pair_count;              // the last index plus 1
    CgiTextBlock* texts;            // decoded pair texts, freed by EndRequest
};

// Looks up one environment variable (null when it is not set).
typedef const char* (*CgiLookup)(const char* name);

// Takes the handles, reads the variables through lookup and the content
// length, and resets the pairs to their one empty element. Returns 0 with the
// error set when CONTENT_LENGTH is out of range or memory runs out.
int StartRequest(CgiRequest* request, CgiHandle input, CgiHandle output, CgiLookup lookup);

// Reads the body of a POST and appends its pairs (URL-encoded form data only),
// then those of the query string. Returns 0 with the error set on a bad escape
// or a CONTENT_LENGTH that is negative or above CGI_BODY_LIMIT. Reading ends
// when the input ends, even before CONTENT_LENGTH bytes; what arrived is kept.
int ReadForm(CgiRequest* request);

// Appends one pair per "=" in text: a name runs from just after the previous
// "&" to the next "=" (so "a&b=1" names "a&b"), a value from there to the next
// "&"; an "=" inside a value leaves an empty element at the end. Returns 0 with
// CGI_ERROR_URLDECODE on a bad escape.
int AddPairs(CgiRequest* request, const char* text, size_t length);

// Decodes text in place: "+" becomes a space, "%" with one or two hex digits
// the byte they give. Returns 0 with CGI_ERROR_URLDECODE when a "%" is not
// followed by a hex number.
int UrlDecode(CgiRequest* request, char* text, size_t* length);

// Records a run-time error; the first one stays.
int CgiRaise(CgiRequest* request, int32_t number, const char* description);

// Builds error_text from the pending error.
void MakeErrorText(CgiRequest* request);

// Frees the body, the pairs and their texts.
void EndRequest(CgiRequest* request);

// Writes the parts and CR LF with one write to standard output.
void PutLine(CgiRequest* request, std::initializer_list<const char*> parts);

// The CGI header, the HTML head with the title, and the opening body tag.
void PutPageHead(CgiRequest* request, const char* title);

// Closes the body and the document.
void PutPageEnd(CgiRequest* request);

// The "Internal Error" page: it replaces whatever this program wrote when the
// output is a file (and cuts the file after it), and follows it on a pipe.
void PutErrorPage(CgiRequest* request);
