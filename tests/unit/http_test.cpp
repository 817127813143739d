// HTTP requests against a small server that the test runs on 127.0.0.1: the request line,
// default and given headers, bodies sent and received, redirects, the /info block, header
// parsing, and unreachable hosts. Nothing leaves the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "datatypes/url.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "io/file-io.h"
#include "io/http.h"
#include "io_fixture.h"
#include "string_fixture.h"

namespace http_test {

using namespace zuv;
using namespace zuv::testing;
using zuv::testing::integer;
using namespace std::string_literals;
using namespace zuv::testing::strings;

namespace {

// One request as the server received it.
struct Received {
    // Filled in answer() from the head up to its first CRLF, so it holds the method, the
    // still-escaped path and the version.
    std::string line;                         // "GET /path HTTP/1.1"
    // Filled with operator[], so a repeated name keeps only its last value. Leading spaces of a
    // value are cut and trailing ones kept.
    std::map<std::string, std::string> headers;  // names in lower case
    // Starts with whatever followed the blank line in the first reads. It grows until
    // Content-Length bytes are in or the client stops sending.
    std::string body;
};

// Answers each connection with the canned response for its path, then closes it.
class TestServer {
public:
    // Binds to port 0 on the loopback address (sin_port stays zero from the value-initialised
    // sockaddr), so the kernel picks a free port. On any failure listener_ is left at -1 and no
    // thread is started, so up() is false and the tests skip.
    explicit TestServer(std::map<std::string, std::string> responses) : responses_(std::move(responses)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // The || chain stops at the first failing call. getsockname then writes the chosen port
        // back into a.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        // The port comes back in network byte order, so it is converted before url() uses it.
        port_ = ntohs(a.sin_port);
        // Started last, after port_ is known, so serve() only ever runs against a listening
        // socket.
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down and closing the listener makes the blocked accept4 in serve() fail, which ends
    // its loop so join() can return. When the constructor failed there is no thread to join.
    ~TestServer() {
        if (listener_ < 0) return;
        shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    bool up() const { return listener_ >= 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy taken under the lock, because the server thread appends to received_
    // concurrently.
    std::vector<Received> received() {
        std::lock_guard<std::mutex> g(mutex_);
        return received_;
    }

private:
    // Handles one connection at a time, in arrival order, and closes each after its answer. A
    // client reading to the end therefore sees the connection end as well.
    void serve() {
        for (;;) {
            int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            answer(c);
            ::close(c);
        }
    }
    // If the client closes before a blank line arrives, nothing is recorded and nothing is sent.
    void answer(int c) {
        std::string data;
        char buf[4096];
        size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<size_t>(n));
        }
        Received r;
        std::string head = data.substr(0, head_end);
        size_t eol = head.find("\r\n");
        r.line = head.substr(0, eol);
        // at points at the CRLF that ends the previous line. Example: head "GET / HTTP/1.1\r\nA:
        // 1" gives eol 14 and h "A: 1". With no header lines eol is npos and the loop does not
        // run.
        for (size_t at = eol; at != std::string::npos && at < head.size();) {
            size_t next = head.find("\r\n", at + 2);
            std::string h = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            // A line without a colon becomes a name equal to the whole line, with an empty value.
            size_t colon = h.find(':');
            std::string name = h.substr(0, colon);
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = colon == std::string::npos ? "" : h.substr(colon + 1);
            // For a value of only spaces, find_first_not_of gives npos, which min clamps to size,
            // leaving "".
            r.headers[name] = value.substr(std::min(value.find_first_not_of(' '), value.size()));
            at = next;
        }
        size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        r.body = data.substr(head_end + 4);
        while (r.body.size() < length) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.body.append(buf, static_cast<size_t>(n));
        }
        // The text between the first and second spaces. For example, "GET /p%20q HTTP/1.1" gives
        // "/p%20q", which is looked up in responses_ still escaped.
        std::string path = r.line.substr(r.line.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        {
            // Recorded before the reply goes out. Once a client has its answer, received() already
            // includes the request.
            std::lock_guard<std::mutex> g(mutex_);
            received_.push_back(r);
        }
        // An unknown path gets a 404 with the four-byte body "nope", which the /missing case
        // expects.
        auto found = responses_.find(path);
        std::string response = found != responses_.end() ? found->second
                                                           : "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope";
        // MSG_NOSIGNAL makes a write to a client that already hung up return an error instead of
        // raising SIGPIPE in the test process.
        send(c, response.data(), response.size(), MSG_NOSIGNAL);
    }

    std::map<std::string, std::string> responses_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Received> received_;
};

// extra goes between the Content-Length line and the blank line, so it must hold whole header
// lines, each ending in CRLF.
std::string ok(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// The tests use such a word as the request method (get, put, post, head) and, with Type::set_word
// or a plain word, as header names.
Cell word(const char* name, Type t = Type::word) {
    Cell w;
    cell::make(&w, t, 0, static_cast<uint32_t>(symbol::make(name)), static_cast<uint32_t>(-1));
    return w;
}

class HttpTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // A proxy set in the environment must not see these requests.
        setenv("no_proxy", "*", 1);
        setenv("NO_PROXY", "*", 1);
        // Built once per test and used as the method of every GET below.
        get = word("get");
    }
    Cell get;
};

}  // namespace

TEST_F(HttpTest, ReadSendsTheDefaultHeadersAndDecodesTheBody) {
    TestServer server({{"/text", ok("h\xC3\xA9llo\r\nworld\rend")}});
    if (!server.up()) GTEST_SKIP() << "no loopback socket";
    Cell u = str(server.url("/text"), Type::url);
    // The three trailing flags, going by the results in this test and the info test, select lines,
    // binary and the info block. All false gives text, with both CRLF and a lone CR turned into
    // LF.
    Cell* r = http::request(&get, &u, nullptr, nullptr, false, false, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(describe(*r), "\"h\xC3\xA9llo\nworld\nend\"");
    auto got = server.received();
    // Only the first request has run at this point; the two below come later.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line, "GET /text HTTP/1.1");
    EXPECT_EQ(got[0].headers["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(got[0].headers["accept-charset"], "UTF-8");
    EXPECT_EQ(got[0].headers["user-agent"], http::default_user_agent);
    EXPECT_EQ(got[0].body, "");
    // In lines mode the text is split at CRLF only, so the lone CR stays inside "world\rend".
    EXPECT_EQ(describe(*http::request(&get, &u, nullptr, nullptr, true, false, false)),
              "[\"h\xC3\xA9llo\" \"world\rend\"]");
    // Binary mode returns the raw bytes, including the CRLF and CR, unchanged.
    EXPECT_EQ(describe(*http::request(&get, &u, nullptr, nullptr, false, true, false)),
              "#{68C3A96C6C6F0D0A776F726C640D656E64}");
}

TEST_F(HttpTest, BodiesAndHeadersAreSentAsGiven) {
    TestServer server({{"/put", ok("done")}, {"/p%20q", ok("escaped")}});
    if (!server.up()) GTEST_SKIP() << "no loopback socket";
    Cell u = str(server.url("/put"), Type::url);
    Cell put = word("put");
    // The names are given as a set-word, a string and a plain word. The integer 3 arrives as the
    // text "3", and the empty string still sends the header.
    Cell headers = block_of({word("Content-Type", Type::set_word), str("application/octet-stream"),
                             str("X-Count"), integer(3), word("X-Empty"), str("")});
    // The s suffix keeps the leading NUL in the literal; without it the string would end there.
    Cell body = *file_io::binary_from_bytes("\0\x01\xFF rest"s);
    Cell* r = http::request(&put, &u, &headers, &body, false, false, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(utf8(*r), "done");
    Cell text = str("caf\xC3\xA9");
    Cell post = word("post");
    http::request(&post, &u, &headers, &text, false, false, false);
    Cell head = word("head");
    // HEAD carries the same text as the POST, yet the server records an empty body for it.
    http::request(&head, &u, &headers, &text, false, false, false);
    // The url! holds decoded text; it goes out escaped again.
    Cell spaced = str(server.url("/p q"), Type::url);
    EXPECT_EQ(utf8(*http::request(&get, &spaced, nullptr, nullptr, false, false, false)), "escaped");

    auto got = server.received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].line, "PUT /put HTTP/1.1");
    EXPECT_EQ(got[0].body, "\0\x01\xFF rest"s);
    EXPECT_EQ(got[0].headers["content-type"], "application/octet-stream");
    EXPECT_EQ(got[0].headers["x-count"], "3");
    EXPECT_EQ(got[0].headers.count("x-empty"), 1u);
    // Once headers are given, the default user-agent and accept-charset are not sent at all.
    EXPECT_EQ(got[0].headers.count("user-agent") + got[0].headers.count("accept-charset"), 0u);
    EXPECT_EQ(got[1].line, "POST /put HTTP/1.1");
    EXPECT_EQ(got[1].body, "caf\xC3\xA9");
    EXPECT_EQ(got[2].line, "HEAD /put HTTP/1.1");
    EXPECT_EQ(got[2].body, "");
    EXPECT_EQ(got[3].line, "GET /p%20q HTTP/1.1");
}

TEST_F(HttpTest, InfoGivesStatusHeadersAndBody) {
    TestServer server({{"/old", "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\nX-Old: 1\r\n\r\n"},
                       {"/new", "HTTP/1.1 201 Created\r\nContent-Length: 2\r\nSet-Cookie: a=1\r\n"
                                "set-cookie: b=2\r\nX-Note:  spaced \r\n\r\nok"}});
    if (!server.up()) GTEST_SKIP() << "no loopback socket";
    Cell u = str(server.url("/old"), Type::url);
    // The last flag asks for the info block: a block of status, header map and body.
    Cell* r = http::request(&get, &u, nullptr, nullptr, false, false, true);
    ASSERT_NE(r, nullptr);
    // The redirect is followed; the headers are those of the final answer.
    EXPECT_EQ(describe(*r),
              "[201 #[Content-Length: \"2\" Set-Cookie: [\"a=1\" \"b=2\"] X-Note: \"spaced \"] \"ok\"]");
    Cell missing = str(server.url("/missing"), Type::url);
    // An error status still gives an info block, not nothing.
    EXPECT_EQ(describe(*http::request(&get, &missing, nullptr, nullptr, false, false, true)),
              "[404 #[Content-Length: \"4\"] \"nope\"]");
}

TEST_F(HttpTest, ParseHeaders) {
    struct Case {
        const char* text;
        const char* map;
    } cases[] = {
        {"A: 1\r\nB: x y\r\na: 2\r\nA: 3\r\n", "#[A: [\"1\" \"2\" \"3\"] B: \"x y\"]"},
        {"", "#[]"},
        {"no colon\r\n: empty name\r\nbad name: v\r\nK:v\r\nL:\r\n", "#[K: \"v\" L: \"\"]"},
    };
    // Names match without regard to case and repeats are gathered in order. Lines with no colon,
    // an empty name or a space in the name are dropped, while "K:v" needs no space.
    for (const Case& c : cases) EXPECT_EQ(describe(*http::parse_headers(c.text)), c.map) << c.text;
}

TEST_F(HttpTest, UnreachableHostsGiveNothing) {
    // A port that was just free: nothing listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) GTEST_SKIP() << "no loopback socket";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &size), 0);
    ::close(s);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    // A failed connection gives std::nullopt from perform rather than an error.
    EXPECT_EQ(http::perform({"GET", url, {}, std::nullopt}), std::nullopt);
    // Only http and https are spoken.
    EXPECT_EQ(http::perform({"GET", "file:///etc/hostname", {}, std::nullopt}), std::nullopt);
    // The url! read action is taken from the datatype's action table and cast to its slot
    // signature.
    auto read = reinterpret_cast<slotfn::Read>(datatype::action_of(Type::url, datatype::slot::read));
    Cell u = str(url, Type::url);
    // The read action raises access_no_connect, carrying the url as its first argument.
    EXPECT_EQ(raised([&] { read(&u, {}); }), error::id::access_no_connect);
    EXPECT_EQ(utf8(error::last.args[0]), url);
}

}  // namespace http_test
