// HTTP requests over libcurl. The exchange itself works on plain C++ strings; the callbacks
// only append bytes (nothing may throw through curl's C frames), and cells are made once the
// answer is complete.
#include "io/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "datatypes/form.h"
#include "datatypes/word.h"
#include "memory/actions.h"
#include "memory/symbol.h"
#include "memory/stack.h"
#include "io/file-io.h"
#include "io/sigpipe.h"
#include "runtime/shared-library.h"

namespace zuv::http {

#if defined(__aarch64__)
// The User-Agent sent on aarch64 builds; it is used only when a request is given no header block.
const char* const default_user_agent = "Mozilla/5.0 (X11; Linux aarch64)";
#else
const char* const default_user_agent = "Mozilla/5.0 (X11; Linux x86_64)";
#endif

namespace {

// Time limits: a connection must be made within a minute, and an answer that stalls
// (less than one byte a second for half a minute) is given up.
constexpr long connect_seconds = 60;
constexpr long stall_seconds = 30;
// Up to ten redirects are followed. A longer chain makes curl's perform fail, and the request then
// returns null.
constexpr long max_redirects = 10;

// libcurl's entries, found when the first request is made.
struct Curl {
    // Each pointer has the exact type of the libcurl function it binds, so calls through it are
    // checked like direct calls. A pointer stays null until it is bound.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Null when libcurl cannot be opened or initialised: the request then fails as an
// unreachable one does.
const Curl* curl() {
    // The initialiser runs once, on the first call. Its outcome is kept, so a failure is not
    // retried on later requests.
    static const Curl* ready = [] () -> const Curl* {
        static runtime::SharedLibrary library{"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"};
        static Curl api;
        // The && chain stops at the first missing symbol. The null returned below keeps a partly
        // bound table from ever being used.
        bool found = library.bind(api.global_init, "curl_global_init") &&
                     library.bind(api.easy_init, "curl_easy_init") &&
                     library.bind(api.easy_setopt, "curl_easy_setopt") &&
                     library.bind(api.easy_perform, "curl_easy_perform") &&
                     library.bind(api.easy_getinfo, "curl_easy_getinfo") &&
                     library.bind(api.easy_cleanup, "curl_easy_cleanup") &&
                     library.bind(api.slist_append, "curl_slist_append") &&
                     library.bind(api.slist_free_all, "curl_slist_free_all");
        // curl_global_init runs here, once, before any easy handle can exist.
        if (!found || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &api;
    }();
    return ready;
}

// Returning anything other than the byte count handed in would make curl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Each call brings one header line. A status line starts a new answer (after a redirect or
// an interim 100 Continue), whose lines replace those kept so far.
size_t on_header(char* data, size_t size, size_t count, void* target) {
    // After a redirect, the lines of the 301 answer are cleared when the next status line arrives.
    // Only the last answer's lines survive, still ending in "\r\n", which parse_headers strips;
    // the status line itself and blank lines are never kept.
    auto* headers = static_cast<std::string*>(target);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers->clear();
    } else if (line != "\r\n" && line != "\n") {
        headers->append(line);
    }
    return size * count;
}

// These deleters go through curl() again, which returns the cached table. They are only built
// after perform has found it non-null.
struct EasyDeleter {
    void operator()(CURL* h) const { curl()->easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl()->slist_free_all(l); }
};

// Each byte is cast to unsigned char first, because std::toupper is undefined for negative char
// values.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The text of a header name or value: a word's spelling, a string's text, else its form.
std::string header_text(Cell* value) {
    // Words of any kind give their symbol's spelling.
    switch (value->type()) {
        ZUV_CASES_ANY_WORD:
            return symbol::name(word::symbol_of(value));
        default:
            break;
    }
    if (string::family_q(value->type())) return string::to_utf8(value);
    Cell v = *value, text;
    actions::form_to(&v, &text);
    return string::to_utf8(&text);
}

// The pairs, pushed, become a map! in their place (20 slots, as most answers need no more);
// the map keeps the block as its own.
Cell* header_map(Cell* pairs) {
    // The map is written back into the slot that pairs points at, so the stack cell holding the
    // block now holds the map.
    Cell block = *pairs, made;
    map::make_at(&made, &block, 20);
    *pairs = made;
    return pairs;
}

}  // namespace

// Fails when libcurl is unavailable, when no handle or header list can be made, or when the
// transfer itself fails. Any HTTP status that arrives, 404 included, counts as a response.
std::optional<Response> perform(const Request& r) {
    const Curl* api = curl();
    if (!api) return std::nullopt;
    std::unique_ptr<CURL, EasyDeleter> h(api->easy_init());
    if (!h) return std::nullopt;
    CURL* c = h.get();
    // curl_slist_append returns the list's head, or null on failure. On success the old head is
    // part of the new list, so it is released without being freed; on failure the old list stays
    // owned and is freed by the deleter.
    std::unique_ptr<curl_slist, ListDeleter> list;
    auto add_header = [&](const std::string& line) {
        curl_slist* l = api->slist_append(list.get(), line.c_str());
        if (l) {
            static_cast<void>(list.release());
            list.reset(l);
        }
        return l != nullptr;
    };
    for (const auto& [name, value] : r.headers) {
        // "Name;" is how curl is told to send a header with an empty value.
        if (!add_header(value.empty() ? name + ";" : name + ": " + value)) return std::nullopt;
    }
    // No waiting for a 100 Continue before sending a large body: the body goes at once.
    if (!add_header("Expect:")) return std::nullopt;

    // The response is declared before the options because the addresses of its body and headers go
    // to curl as WRITEDATA and HEADERDATA, and must live through easy_perform.
    Response response;
    api->easy_setopt(c, CURLOPT_URL, r.url.c_str());
    api->easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    // Only http and https are allowed, and a redirect to any other scheme is refused.
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_seconds);
    api->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    // curl arms no signals for its timeouts.
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    api->easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    api->easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
    // GET and HEAD never send a body. POST always sends one, empty when none is given. Any other
    // method is sent by name and carries a body only if one is set.
    if (r.method == "GET") {
        api->easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
        api->easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        if (r.method != "POST") api->easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        if (r.body || r.method == "POST") {
            std::string_view body = r.body ? std::string_view(*r.body) : std::string_view("");
            // The size is set before the data, so a body with zero bytes in it is not cut short at
            // the first zero. The data points into r.body, which outlives easy_perform.
            api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            api->easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        }
    }
    CURLcode done;
    {
        // The scope ends the blocking right after the transfer.
        sigpipe::Blocked quiet;  // a peer closing early must not end the program
        done = api->easy_perform(c);
    }
    if (done != CURLE_OK) return std::nullopt;
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

// Lines are grouped by name, ignoring case, keeping the first spelling and the order of first
// appearance. "Set-Cookie: a" followed by "set-cookie: b" gives Set-Cookie: ["a" "b"], and a name
// seen once keeps a plain string.
Cell* parse_headers(std::string_view text) {
    std::vector<std::pair<std::string, std::vector<std::string>>> fields;
    auto same_name = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t colon = line.find(':');
        // A line with no colon, such as a stray status line, is skipped, and so is one that starts
        // with a colon.
        if (colon == 0 || colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        // A name containing a blank is not a header name. Leading blanks of the value are dropped
        // and trailing ones are kept.
        if (name.find_first_of(" \t") != std::string_view::npos) continue;
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        auto known = std::find_if(fields.begin(), fields.end(), [&](auto& f) { return same_name(f.first, name); });
        if (known == fields.end()) {
            fields.push_back({std::string(name), {std::string(value)}});
        } else {
            known->second.emplace_back(value);
        }
    }
    // The block stays pushed on the stack and becomes the returned map, so the caller owns one
    // more stack cell.
    Cell* pairs = block::push_new(static_cast<int32_t>(fields.size() * 2));
    for (auto& [name, values] : fields) {
        Cell key;
        word::make_at(&key, Type::set_word, 0, symbol::make(name), -1);
        block::append(pairs, &key);
        auto text_of = [](const std::string& v) {
            Cell s;
            string::make_at(&s, static_cast<int32_t>(v.size()));
            string::append_utf8(&s, v);
            return s;
        };
        if (values.size() == 1) {
            Cell s = text_of(values[0]);
            block::append(pairs, &s);
            continue;
        }
        Cell all;
        block::make_at(&all, static_cast<int32_t>(values.size()));
        for (auto& v : values) {
            Cell s = text_of(v);
            block::append(&all, &s);
        }
        block::append(pairs, &all);
    }
    return header_map(pairs);
}

// Without info, the result is the body alone: binary wins over lines, and lines wins over a
// string. With info, it is a block of status, header map and body. The result is null when perform
// fails.
Cell* request(Cell* method, Cell* url, Cell* headers, Cell* data, bool lines, bool binary, bool info) {
    Request r;
    // The method is uppercased, so post becomes "POST" and matches perform's comparisons.
    r.method = upper(symbol::name(word::symbol_of(method)));
    url::encode(url, r.url, url::mode_url);
    // A header block is read as name/value pairs, and a trailing odd name is ignored. An empty
    // block sends no headers at all, not the defaults.
    if (headers && headers->is(Type::block)) {
        for (int32_t i = 0, n = block::length(headers); i + 1 < n; i += 2) {
            Cell name = *(block::head(headers) + i);
            std::string name_text = header_text(&name);
            Cell value = *(block::head(headers) + i + 1);
            r.headers.emplace_back(std::move(name_text), header_text(&value));
        }
    } else {
        r.headers = {{"Content-Type", default_content_type},
                     {"Accept-Charset", default_accept_charset},
                     {"User-Agent", default_user_agent}};
    }
    // A body is sent only for methods other than GET and HEAD. Binary data goes byte for byte;
    // anything else goes as its header_text.
    if (data && !data->is(Type::none) && r.method != "GET" && r.method != "HEAD") {
        if (data->is(Type::binary)) {
            r.body = file_io::bytes_of_binary(data);
        } else {
            r.body = header_text(data);
        }
    }
    std::optional<Response> answer = perform(r);
    if (!answer) return nullptr;
    auto body = [&]() -> Cell* {
        if (binary) return file_io::binary_from_bytes(answer->body);
        if (lines) return file_io::split_lines(answer->body);
        return file_io::string_from_utf8(answer->body);
    };
    if (!info) return body();
    Cell* result = block::push_new(3);
    Cell status;
    integer::make_at(&status, answer->status);
    block::append(result, &status);
    block::append(result, parse_headers(answer->headers));
    block::append(result, body());
    // This drops the two cells above result, the header map pushed by parse_headers and the body,
    // leaving result on top.
    stack::pop(2);
    return result;
}

}  // namespace zuv::http
