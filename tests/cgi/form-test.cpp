// Form decoding of the CGI program, in process: the pairs AddPairs makes of a
// form text, the order of body and query pairs in ReadForm, and how the
// CONTENT_LENGTH text reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#endif

#include "Portico.h"
#include "test-support.h"

namespace {

// The environment a test request sees; unset names read as null.
std::vector<std::pair<std::string, std::string>> g_environment;

// Returns the value of the first matching name, or null when the name is unset. The pointer points
// into g_environment, so it stays usable only until the next Request replaces that vector.
const char* LookUp(const char* name) {
    for (const auto& [key, value] : g_environment)
        if (key == name) return value.c_str();
    return nullptr;
}

// A file in the scratch folder holding body, opened for reading as the
// request's standard input.
struct BodyFile {
    // Every BodyFile uses the same file name, so only one may exist at a time; each test keeps one
    // alive per loop iteration.
    std::string path = ScratchDir() + "body.bin";
    FILE* file = nullptr;
    explicit BodyFile(const std::string& body) {
        // "w+b" creates or empties the file and opens it for both writing and reading, so the body
        // written here is read back through the same stream.
        file = std::fopen(path.c_str(), "w+b");
        EXPECT_NE(file, nullptr) << path;
        fwrite(body.data(), 1, body.size(), file);
        // The flush puts the bytes into the file itself, because the request reads through the OS
        // handle from Handle() and not through this stream's buffer.
        fflush(file);
        rewind(file);
    }
    ~BodyFile() {
        fclose(file);
        RemoveFile(path);
    }
    // Copies are deleted so the file is not closed and removed twice.
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    // On Windows this is the OS handle behind the C stream; elsewhere it is the file descriptor.
    CgiHandle Handle() const {
#ifdef _WIN32
        return reinterpret_cast<CgiHandle>(_get_osfhandle(_fileno(file)));
#else
        return fileno(file);
#endif
    }
};

// Writes each pair as "(name,value)" using the stored lengths, so NUL bytes in names or values
// survive. It also checks that each name and value ends on a NUL. In every expected list the first
// element is "(,)".
std::string Pairs(const CgiRequest& request) {
    std::string out;
    for (size_t i = 0; i < request.pair_count; i++) {
        const FormPair& pair = request.pairs[i];
        EXPECT_EQ(pair.name[pair.name_length], '\0');
        EXPECT_EQ(pair.value[pair.value_length], '\0');
        out += "(" + std::string(pair.name, pair.name_length) + "," + std::string(pair.value, pair.value_length) + ")";
    }
    return out;
}

// StartRequest reads the variables through LookUp, so g_environment is set first. The destructor
// ends the request, so each loop iteration frees its pairs.
struct Request {
    CgiRequest request{};
    int started;
    explicit Request(std::vector<std::pair<std::string, std::string>> environment, CgiHandle input = CgiStdInput()) {
        g_environment = std::move(environment);
        started = StartRequest(&request, input, CgiStdOutput(), LookUp);
    }
    ~Request() { EndRequest(&request); }
};

TEST(CgiForm, AddPairsMakesOnePairPerEqualsSign) {
    struct Case {
        const char* text;
        const char* pairs;  // element 0 first; "" when decoding fails
    };
    // Pairs number one more than the count of "=". For example, "x=1=2&y=3" has three, so it gives
    // four elements. A lone "%4" before the end or "&" decodes as one digit, while "%4G" fails.
    const Case kCases[] = {
        {"a=1&b=2", "(,)(a,1)(b,2)"},
        {"a=1&b", "(,)(a,1)"},                 // a part without "=" is dropped
        {"x=1=2&y=3", "(,)(x,1=2)(y,3)(,)"},   // "=" in a value leaves an empty element
        {"a&b=1", "(,)(a&b,1)"},               // "&" stays part of a name
        {"=1", "(,)(,1)"},
        {"a=", "(,)(a,)"},
        {"a+b=c%20d", "(,)(a b,c d)"},
        {"p=%25", "(,)(p,%)"},                 // a decoded "%" is not decoded again
        {"p=%2541", "(,)(p,%41)"},
        {"p=%2b&P=%2B", "(,)(p,+)(P,+)"},
        {"q=%4", "(,)(q,\x04)"},
        {"q=%4&r=1", "(,)(q,\x04)(r,1)"},
        {"", "(,)"},
        {"no pairs", "(,)"},
        {"q=%", ""},
        {"q=%G1", ""},
        {"q=%4G", ""},
        {"%zz=1", ""},
        {"q=% 1", ""},                          // no blanks inside an escape
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Request r({});
        ASSERT_EQ(r.started, 1);
        int ok = AddPairs(&r.request, c.text, strlen(c.text));
        // An empty expected list marks a case where decoding must fail.
        if (!*c.pairs) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(r.request.error_number, CGI_ERROR_URLDECODE);
            EXPECT_STREQ(r.request.error_description, "Invalid data passed to UrlDecode() function.");
        } else {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(Pairs(r.request), c.pairs);
        }
    }
}

// Here %00 becomes a NUL inside a name and a value, so only the lengths show the whole text: the
// name "n\0m" is 3 bytes although strlen would stop at 1.
TEST(CgiForm, DecodesNulBytesAndKeepsLengths) {
    Request r({});
    const char text[] = "n%00m=v%00";
    ASSERT_EQ(AddPairs(&r.request, text, strlen(text)), 1);
    ASSERT_EQ(r.request.pair_count, 2u);
    EXPECT_EQ(std::string(r.request.pairs[1].name, r.request.pairs[1].name_length), std::string("n\0m", 3));
    EXPECT_EQ(std::string(r.request.pairs[1].value, r.request.pairs[1].value_length), std::string("v\0", 2));
}

TEST(CgiForm, ReadFormTakesBodyPairsBeforeQueryPairs) {
    struct Case {
        const char* method;
        const char* content_type;
        const char* content_length;
        const char* body;
        const char* pairs;
    };
    // The body's pairs follow element 0 and come before the query's q=9. The body is parsed only
    // for the exact method "POST" with a urlencoded type, whose case and parameters do not matter.
    // A length of 3 reads just "a=1", and a length of 1000 keeps what arrived before the input
    // ended.
    const Case kCases[] = {
        {"POST", "application/x-www-form-urlencoded", "7", "a=1&b=2", "(,)(a,1)(b,2)(q,9)"},
        {"POST", "Application/X-WWW-Form-URLEncoded; charset=utf-8", "3", "a=1", "(,)(a,1)(q,9)"},
        {"POST", "multipart/form-data; boundary=x", "7", "a=1&b=2", "(,)(q,9)"},  // read, not parsed
        {"post", "application/x-www-form-urlencoded", "7", "a=1&b=2", "(,)(q,9)"},  // not a POST
        {"GET", "application/x-www-form-urlencoded", "7", "a=1&b=2", "(,)(q,9)"},
        {"POST", "application/x-www-form-urlencoded", "", "a=1&b=2", "(,)(q,9)"},   // nothing read
        {"POST", "application/x-www-form-urlencoded", "3", "a=1&b=2", "(,)(a,1)(q,9)"},  // the rest stays unread
        {"POST", "application/x-www-form-urlencoded", "1000", "a=1&b=2", "(,)(a,1)(b,2)(q,9)"},  // input ends early
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.content_type + " " + c.content_length);
        // The body is declared before the request, so it is destroyed after EndRequest has run.
        BodyFile body(c.body);
        Request r({{"REQUEST_METHOD", c.method}, {"CONTENT_TYPE", c.content_type},
                   {"CONTENT_LENGTH", c.content_length}, {"QUERY_STRING", "q=9"}},
                  body.Handle());
        ASSERT_EQ(r.started, 1);
        EXPECT_EQ(ReadForm(&r.request), 1);
        EXPECT_EQ(Pairs(r.request), c.pairs);
    }
}

TEST(CgiForm, ContentLengthReadsAsARoundedNumberOrFails) {
    struct Case {
        const char* text;
        int32_t length;
        int32_t error;  // from StartRequest, or from ReadForm of a POST
    };
    // The text reads as a leading number rounded half to even: "1.5" and "2.5" both give 2.
    // "2147483647" fits in 32 bits but still fails because it is over the body limit. Values
    // outside the 32-bit range fail with CGI_ERROR_CONTENT_RANGE, and negatives keep their value
    // but fail.
    const Case kCases[] = {
        {"", 0, 0},
        {"12", 12, 0},
        {"  7", 7, 0},
        {"12abc", 12, 0},
        {"abc", 0, 0},
        {"+5", 5, 0},
        {"1.5", 2, 0},                  // halves go to the even neighbour
        {"2.5", 2, 0},
        {"2.51", 3, 0},
        {".6", 1, 0},
        {"2147483647", 2147483647, CGI_ERROR_CONTENT_LIMIT},
        {"2147483648", 0, CGI_ERROR_CONTENT_RANGE},
        {"2147483647.5", 0, CGI_ERROR_CONTENT_RANGE},
        {"99999999999999999999999", 0, CGI_ERROR_CONTENT_RANGE},
        {"-2147483649", 0, CGI_ERROR_CONTENT_RANGE},
        {"-1", -1, CGI_ERROR_CONTENT_NEGATIVE},
        {"-2147483648", INT32_MIN, CGI_ERROR_CONTENT_NEGATIVE},
        {"-0.4", 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        BodyFile body("");
        Request r({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", c.text}}, body.Handle());
        // ReadForm runs only when StartRequest succeeded, so the error comes from whichever step
        // failed first.
        int ok = r.started && ReadForm(&r.request);
        EXPECT_EQ(ok, c.error == 0);
        EXPECT_EQ(r.request.error_number, c.error);
        // After a range failure the stored length is not checked.
        if (c.error != CGI_ERROR_CONTENT_RANGE) {
            EXPECT_EQ(r.request.content_length, c.length);
        }
    }
}

// A body of exactly CGI_BODY_LIMIT bytes is read whole. One byte more fails ReadForm and leaves
// body_length at 0.
TEST(CgiForm, BodyAtTheLimitIsReadAndOneByteMoreIsRefused) {
    for (int32_t length : {CGI_BODY_LIMIT, CGI_BODY_LIMIT + 1}) {
        SCOPED_TRACE(length);
        BodyFile body(std::string(static_cast<size_t>(length), 'x'));
        Request r({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(length)}}, body.Handle());
        ASSERT_EQ(r.started, 1);
        EXPECT_EQ(ReadForm(&r.request), length == CGI_BODY_LIMIT);
        EXPECT_EQ(r.request.body_length, length == CGI_BODY_LIMIT ? static_cast<size_t>(length) : 0u);
    }
}

// The number is written with a sign position: 65001 gets a leading blank (two spaces after "="),
// while -7 fills that position with its minus sign.
TEST(CgiForm, ErrorTextShowsTheNumberWithASignPosition) {
    CgiRequest request{};
    request.error_description = "Invalid data passed to UrlDecode() function.";
    request.error_number = 65001;
    MakeErrorText(&request);
    EXPECT_STREQ(request.error_text, "Invalid data passed to UrlDecode() function. Error Number =  65001");
    request.error_description = "Bad.";
    request.error_number = -7;
    MakeErrorText(&request);
    EXPECT_STREQ(request.error_text, "Bad. Error Number = -7");
}

}  // namespace
