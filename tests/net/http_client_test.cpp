/*
 * Runs an HTTPS client against local servers that reply, stall, drop or flood as told, and checks
 * both what the client reports and what the servers received. Outcomes fall into three kinds: no
 * reply makes the Result fail, a reply whose body was lost keeps its status and sets body_error,
 * and a complete reply carries the body. Around that the tests fix the time and size limits,
 * streaming and stopping, redirects and the secrets on them, trust in certificate authorities,
 * connection reuse and use from several threads. Faults are registered on a server before the
 * request that should meet them.
 */
#include "src/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <clocale>
#include <stdexcept>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/silent_resolver.h"
#include "tests/fixtures/temp_dir.h"

namespace vy {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::TestHttpsServer;
using Fault = Reply::Fault;

// Certificate checking stays on: the client is told to trust the authority that signed the test
// server's certificate, without which the handshake fails.
HttpClient client_for(const TestHttpsServer& server) {
    HttpClientSettings settings;
    settings.ca_file = server.ca_file();
    return HttpClient(settings);
}

// The expected top-level text of a send failure. It names the full request URL, query included,
// and leaves the cause to source().
std::string sent_error(const std::string& url) { return "error sending request for url (" + url + ")"; }

class HttpClientTest : public ::testing::Test {
protected:
    TestHttpsServer server;
    HttpClient client = client_for(server);  // declared after the server: its connections close first
};

TEST(HttpFormEncoding, UrlStandardSerializer) {
    // A space becomes "+", and "&", "=", "#" and "%" become %26, %3D, %23 and %25; the Cyrillic
    // letters are encoded byte by byte from UTF-8. Of the punctuation "*-._" stays as it is, while
    // "~" is encoded, unlike in plain percent-encoding of URLs.
    EXPECT_EQ(form_urlencode({{"q", "a b&c=d#%"}, {"lang", "ру"}, {"x", "*-._~"}}),
              "q=a+b%26c%3Dd%23%25&lang=%D1%80%D1%83&x=*-._%7E");
    HttpRequest r = HttpRequest::get("https://h/api/patch-notes?grouped=0");
    EXPECT_EQ(HttpClient::request_url(r), "https://h/api/patch-notes?grouped=0");
    // The URL already holds a query, so the pair is joined with "&"; the request below has none
    // and starts it with "?". An empty value still keeps its "=".
    r.query_pairs({{"k", "v"}});
    EXPECT_EQ(HttpClient::request_url(r), "https://h/api/patch-notes?grouped=0&k=v");
    EXPECT_EQ(HttpClient::request_url(HttpRequest::get("https://h/p").query_pairs({{"a", "1"}, {"b", ""}})),
              "https://h/p?a=1&b=");
}

TEST_F(HttpClientTest, GetSendsQueryHeadersAndUserAgentAndReadsTheReply) {
    server.on("GET", "/api/status", Reply::json(200, R"({"ok":true})").with_header("X-Trace", "t1"));
    auto reply = client.send(HttpRequest::get(server.url("/api/status"))
                                 .query_pairs({{"name", "Ёж & co"}, {"n", "1"}})
                                 .header("X-Client", "110"));
    ASSERT_TRUE(reply) << reply.error().chain();
    EXPECT_EQ(reply->status, 200);
    // Header names compare without regard to case.
    EXPECT_EQ(reply->header("x-trace"), "t1");
    // The reply reports the address with the encoded query, so Ё is D0 81 and ж is D0 B6 in it,
    // and the server sees the same bytes.
    EXPECT_EQ(reply->url, server.url("/api/status?name=%D0%81%D0%B6+%26+co&n=1"));
    EXPECT_FALSE(reply->body_error);
    EXPECT_EQ(reply->body, R"({"ok":true})");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/api/status");
    EXPECT_EQ(seen[0].query, "name=%D0%81%D0%B6+%26+co&n=1");
    EXPECT_EQ(seen[0].header("User-Agent"), "VyLauncher/0.15.11");
    EXPECT_EQ(seen[0].header("X-Client"), "110");
}

TEST_F(HttpClientTest, PostBodiesArriveAsSent) {
    server.on("POST", "/api/launcher/auth/start", Reply::json(200, R"({"ok":true,"data":{}})"));
    server.on("POST", "/api/launcher/report", Reply::json(200, R"({"ok":true,"data":{"id":1}})"));

    auto json = client.send(HttpRequest::post(server.url("/api/launcher/auth/start")).json_body(R"({"a":[1,2]})"));
    ASSERT_TRUE(json) << json.error().chain();
    // The file part holds a NUL, so its length 5 is given by hand: NUL, 0x01 and the three letters
    // of log. A body measured as a C string would arrive empty.
    auto multipart = client.send(HttpRequest::post(server.url("/api/launcher/report"))
                                     .bearer("tok-1")
                                     .multipart({{"message", "не запускается", std::nullopt, std::nullopt},
                                                 {"file", std::string("\0\x01log", 5), "launcher.log", "text/plain"}}));
    ASSERT_TRUE(multipart) << multipart.error().chain();
    auto empty = client.send(HttpRequest::post(server.url("/api/launcher/auth/start")));
    ASSERT_TRUE(empty) << empty.error().chain();

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"a":[1,2]})");

    EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok-1");
    // Compared by its start, because a boundary chosen for the request follows.
    EXPECT_TRUE(seen[1].header("Content-Type")->starts_with("multipart/form-data"));
    ASSERT_EQ(seen[1].parts.size(), 2u);
    EXPECT_EQ(seen[1].parts[0].name, "file");  // grouped by name
    EXPECT_EQ(seen[1].parts[0].filename, "launcher.log");
    EXPECT_EQ(seen[1].parts[0].content_type, "text/plain");
    EXPECT_EQ(seen[1].parts[0].data, std::string("\0\x01log", 5));
    EXPECT_EQ(seen[1].parts[1].name, "message");
    EXPECT_EQ(seen[1].parts[1].data, "не запускается");

    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(seen[2].body, "");
    // A POST without a body still declares length 0, and no Content-Type as there is nothing to
    // describe.
    EXPECT_EQ(seen[2].header("Content-Length"), "0");
    EXPECT_FALSE(seen[2].header("Content-Type"));
}

TEST_F(HttpClientTest, AnyStatusIsAReplyNotAFailure) {
    for (int status : {204, 401, 404, 416, 500, 599}) {
        // A later on() for the same route replaces the earlier reply. A 204 may carry no body,
        // hence the empty text.
        server.on("GET", "/s", Reply::text(status, status == 204 ? "" : "<html>error</html>", "text/html"));
        auto reply = client.send(HttpRequest::get(server.url("/s")));
        ASSERT_TRUE(reply) << status << ": " << reply.error().chain();
        EXPECT_EQ(reply->status, status);
        EXPECT_FALSE(reply->body_error);
    }
}

TEST_F(HttpClientTest, RangeRequestResumesFromTheOffset) {
    const std::string content = "0123456789abcdef";
    // The handler refers to the local content, so the requests must be over before the test body
    // returns; the server itself belongs to the fixture and lives longer.
    server.on("GET", "/cdn/file", [&](const testing::RecordedRequest& r) { return testing::serve_bytes(content, r); });

    // Ten of the 16 bytes are skipped, leaving the six from "a" to "f".
    auto rest = client.send(HttpRequest::get(server.url("/cdn/file")).from_offset(10));
    ASSERT_TRUE(rest) << rest.error().chain();
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(rest->body, "abcdef");
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=10-");

    // Offset 16 is the file's length, so no byte is left to serve. The 416 comes back as an
    // ordinary reply, which a caller resuming a finished file has to handle.
    auto past_end = client.send(HttpRequest::get(server.url("/cdn/file")).from_offset(16));
    ASSERT_TRUE(past_end) << past_end.error().chain();
    EXPECT_EQ(past_end->status, 416);

    auto whole = client.send(HttpRequest::get(server.url("/cdn/file")));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, content);
    EXPECT_FALSE(server.requests().back().header("Range"));
}

TEST_F(HttpClientTest, HeadReadsTheStatusOnly) {
    server.on("GET", "/api/status", Reply::json(200, R"({"ok":true})"));
    auto reply = client.send(HttpRequest::head(server.url("/api/status")));
    ASSERT_TRUE(reply) << reply.error().chain();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");
    EXPECT_EQ(server.requests().back().method, "HEAD");
}

// No reply at all: the failure is the Result's, and its text keeps "error sending request".
TEST_F(HttpClientTest, NoReplyIsASendFailureNamingTheUrl) {
    server.on("GET", "/drop", Reply::text(200, "never").with_fault(Fault::drop_before_reply));
    server.on("GET", "/late", Reply::json(200, "{}").with_delay(5s));

    std::string refused_url;
    {
        // The server lives just long enough to hand out an address; once the block ends its port
        // refuses connections.
        TestHttpsServer gone;
        refused_url = gone.url("/api/status");
    }

    struct Case {
        const char* name;
        HttpRequest request;
        std::string expected_url;
    };
    // The /late route holds its reply for 5 s, far beyond the limits of 100 and 150 ms, and both
    // the total and the idle limit already count before the headers arrive. The header case aims
    // at /drop so that a request that did go out would be counted below.
    const Case cases[] = {
        {"dropped", HttpRequest::get(server.url("/drop")), server.url("/drop")},
        {"headers too late", HttpRequest::get(server.url("/late")).total_timeout(150ms), server.url("/late")},
        {"idle before headers", HttpRequest::get(server.url("/late")).idle_read_timeout(150ms), server.url("/late")},
        {"refused", HttpRequest::get(refused_url), refused_url},
        {"not https", HttpRequest::get("http://127.0.0.1:1/x"), "http://127.0.0.1:1/x"},
        {"unparsable", HttpRequest::get("https://exa mple/"), "https://exa mple/"},
        {"header injection", HttpRequest::get(server.url("/drop")).header("X", "a\r\nEvil: 1"), server.url("/drop")},
        {"query in the text", HttpRequest::get(server.url("/late")).query_pairs({{"a", "b c"}}).total_timeout(100ms),
         server.url("/late?a=b+c")},
    };
    for (const auto& c : cases) {
        auto reply = client.send(c.request);
        ASSERT_FALSE(reply) << c.name << ": got status " << reply->status;
        EXPECT_EQ(reply.error().display(), sent_error(c.expected_url)) << c.name;
        EXPECT_NE(reply.error().source(), nullptr) << c.name;  // libcurl's reason rides along
    }
    // The injected header never reached the server: only the dropped request arrived there with /drop.
    std::size_t drops = 0;
    // The comparison adds 0 or 1. The first case accounts for the one hit; a second would mean
    // that the line break in the header value had been sent.
    for (const auto& r : server.requests()) drops += r.path == "/drop";
    EXPECT_EQ(drops, 1u);
    // Ends the replies still being held, so that the server need not sit out their 5 s when it is
    // destroyed.
    server.release_stalls();
}

// The status arrived but the body did not: a reply whose body_error is set.
TEST_F(HttpClientTest, BodyFailureKeepsTheStatus) {
    const std::string body(4000, 'x');
    // This route sends 100 of its 4000 bytes and goes quiet; /cut sends 1000 and closes.
    server.on("GET", "/stall", Reply::text(503, body).with_fault(Fault::stall_after_headers, 100));
    server.on("GET", "/cut", Reply::text(200, body).with_fault(Fault::drop_mid_body, 1000));

    struct Case {
        const char* name;
        HttpRequest request;
        int status;
    };
    const Case cases[] = {
        {"stalled past the total timeout", HttpRequest::get(server.url("/stall")).total_timeout(300ms), 503},
        {"stalled past the idle timeout", HttpRequest::get(server.url("/stall")).idle_read_timeout(150ms), 503},
        {"connection dropped mid-body", HttpRequest::get(server.url("/cut")), 200},
    };
    for (const auto& c : cases) {
        auto reply = client.send(c.request);
        ASSERT_TRUE(reply) << c.name << ": " << reply.error().chain();
        EXPECT_EQ(reply->status, c.status) << c.name;
        ASSERT_TRUE(reply->body_error) << c.name;
        EXPECT_TRUE(reply->body_error->display().starts_with("error reading response body")) << c.name;
        // The 100 or 1000 bytes that did arrive are not handed out, so a truncated body cannot
        // pass for a whole one.
        EXPECT_EQ(reply->body, "") << c.name;
        // Taking the body consumes the reply, and fails here because of body_error, so it comes
        // last.
        EXPECT_FALSE(std::move(*reply).take_body()) << c.name;
    }
}

TEST(HttpFormEncoding, OnlyAsciiLettersAndDigitsGoOutUnencodedUnderAnyLocale) {
    // Under a single-byte locale the C classifiers call bytes such as 0xE9 letters.
    testing::TempDir dir("vy_locale");
    // Compiles a Latin-1 locale into the temporary directory, since the machine may have none
    // installed; LOCPATH then points the C library to it.
    const auto made =
        testing::ChildProcess({"/usr/bin/localedef", "-i", "en_US", "-f", "ISO-8859-1", (dir / "latin1").string()}, {},
                              dir.path())
            .wait(std::chrono::seconds(60));
    testing::ScopedEnv env;
    env.set("LOCPATH", dir.path().string());
    // Copied into a string, because a later setlocale may overwrite the buffer the pointer refers
    // to.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "latin1") == nullptr)
        GTEST_SKIP() << "no single-byte locale could be made: " << made.err;
    // Both results are computed first and checked after the locale is restored, as LC_CTYPE holds
    // for the whole process and would leak into other tests.
    const std::string encoded = form_urlencode({{"q", "caf\xE9 \xC4"}});
    // In Latin-1 0xC4 and 0xE4 are the capital and small form of one letter, so a locale-aware
    // comparison would match them; header names fold ASCII letters alone.
    const bool header_match = find_header({{"X-\xC4", "v"}}, "x-\xE4").has_value();
    std::setlocale(LC_CTYPE, before.c_str());
    EXPECT_EQ(encoded, "q=caf%E9+%C4");
    EXPECT_FALSE(header_match);
}

TEST_F(HttpClientTest, BufferedRepliesStopAtTheirByteLimit) {
    const std::string piece(1000, 'y');
    // One byte above the limit of 2000 used below. The flood fault repeats its 1000-byte piece
    // without declaring a length, endlessly or up to the given 2000 bytes.
    server.on("GET", "/declared", Reply::text(200, std::string(2001, 'x')));
    server.on("GET", "/endless", Reply::text(200, piece).with_fault(Fault::flood));
    server.on("GET", "/exact", Reply::text(200, std::string(2000, 'z')));
    server.on("GET", "/exact-unsized", Reply::text(200, piece).with_fault(Fault::flood, 2000));

    struct Case {
        const char* path;
        bool refused;
    };
    const Case cases[] = {
        {"/declared", true},  // Content-Length above the limit: refused before the body
        {"/endless", true},   // no length and no end: reading stops past the limit
        {"/exact", false},    // exactly the limit is kept
        {"/exact-unsized", false},
    };
    for (const auto& c : cases) {
        // The total limit only keeps a broken build from reading forever.
        auto reply = client.send(HttpRequest::get(server.url(c.path)).max_body(2000).total_timeout(20s));
        ASSERT_TRUE(reply) << c.path << ": " << reply.error().chain();
        EXPECT_EQ(reply->status, 200) << c.path;
        if (c.refused) {
            ASSERT_TRUE(reply->body_error) << c.path;
            EXPECT_EQ(reply->body_error->chain(), "error reading response body for url (" + server.url(c.path) +
                                                      "): ответ сервера больше допустимых 2000 байт")
                << c.path;
            EXPECT_EQ(reply->body, "") << c.path;
        } else {
            // The message dereferences body_error, which works because gtest evaluates it just
            // when the check has failed.
            EXPECT_FALSE(reply->body_error) << c.path << ": " << reply->body_error->chain();
            EXPECT_EQ(reply->body.size(), 2000u) << c.path;
        }
    }
    // A HEAD reply declares the length of a body it never sends.
    auto head = client.send(HttpRequest::head(server.url("/declared")).max_body(2000));
    ASSERT_TRUE(head) << head.error().chain();
    EXPECT_FALSE(head->body_error);
    // Without a limit of its own a request keeps at most the default.
    EXPECT_EQ(HttpRequest::get("https://h/").body_limit, 4u * 1024 * 1024);
}

// A caller that waits for room before the body is read is told what the body needs and the most it can
// bring; a body of no declared length asks again once it outgrows the room it was given. The wait is the
// request's time: past its total limit the body is not had. It is never the reply standing idle, and the
// server's own slowness after the wait still counts.
TEST_F(HttpClientTest, AWaitForRoomCountsTowardsTheTotalLimitAndNeverAsIdle) {
    const std::string piece(1000, 'y');
    server.on("GET", "/sized", Reply::text(200, std::string(1500, 's')));
    server.on("GET", "/unsized", Reply::text(200, piece).with_fault(Fault::flood, 1500));
    server.on("GET", "/empty", Reply::text(204, ""));
    server.on("GET", "/stall", Reply::text(200, std::string(4000, 'x')).with_fault(Fault::stall_after_headers, 100));
    // What one call of the room callback reports: the bytes needed now and the upper bound.
    struct Ask {
        std::uint64_t needed, most;
    };
    struct Case {
        const char* name;
        HttpRequest request;
        std::chrono::milliseconds wait;     // at each ask
        std::optional<std::uint64_t> room;  // given at the first ask (none: not in time); the most at later ones
        Ask first;
        std::size_t body;  // none when the body is not to be had
        // Also steers the callback: at a later ask it grants the stated most when true and refuses
        // when false.
        bool read_whole = true;
        bool asked_again = false;
    };
    // In "outgrowing its room" the first ask is {0, 2000}, as no length is known, and 100 bytes
    // are granted. The body outgrows them, the second ask needs more than 100 and gets 2000, and
    // all 1500 bytes arrive. With a declared length of 1500 both numbers are 1500 from the start,
    // so one ask is enough. HEAD and 204 are still asked about, with zeros.
    const Case cases[] = {
        {"declared length", HttpRequest::get(server.url("/sized")).total_timeout(5s), 300ms, 1500, {1500, 1500}, 1500},
        {"no length: nothing yet, the limit at most",
         HttpRequest::get(server.url("/unsized")).max_body(2000).total_timeout(5s),
         0ms,
         2000,
         {0, 2000},
         1500},
        {"no length, outgrowing its room",
         HttpRequest::get(server.url("/unsized")).max_body(2000).total_timeout(5s),
         0ms,
         100,
         {0, 2000},
         1500,
         true,
         true},
        {"a wait past the idle limit",
         HttpRequest::get(server.url("/sized")).idle_read_timeout(300ms),
         600ms,
         1500,
         {1500, 1500},
         1500},
        {"a wait past the total limit",
         HttpRequest::get(server.url("/sized")).total_timeout(300ms),
         600ms,
         1500,
         {1500, 1500},
         0,
         false},
        {"no room in time",
         HttpRequest::get(server.url("/sized")).total_timeout(5s),
         0ms,
         std::nullopt,
         {1500, 1500},
         0,
         false},
        {"no room in time for the outgrown body",
         HttpRequest::get(server.url("/unsized")).max_body(2000).total_timeout(5s),
         0ms,
         100,
         {0, 2000},
         0,
         false,
         true},
        {"a HEAD", HttpRequest::head(server.url("/sized")).total_timeout(300ms), 0ms, 0, {0, 0}, 0},
        {"no content", HttpRequest::get(server.url("/empty")).total_timeout(300ms), 0ms, 0, {0, 0}, 0},
        {"stalled after the wait",
         HttpRequest::get(server.url("/stall")).total_timeout(300ms),
         0ms,
         4000,
         {4000, 4000},
         0,
         false},
    };
    for (const auto& c : cases) {
        std::vector<Ask> asks;
        HttpDeadline told_until;
        // Taken before send(), so the real deadline cannot lie before sent plus the timeout; the
        // checks below allow 1 s for the delay.
        const auto sent = std::chrono::steady_clock::now();
        auto reply = client.send(c.request, {}, [&](std::uint64_t needed, std::uint64_t most, HttpDeadline until) {
            asks.push_back({needed, most});
            told_until = until;
            // The wait happens inside the transfer. 600 ms against a total limit of 300 ms loses
            // the body although room is granted, while the same 600 ms against an idle limit of
            // 300 ms does not.
            std::this_thread::sleep_for(c.wait);
            if (asks.size() == 1) return c.room;
            // A later ask: the room it outgrew was small; a body that wants more
            // gets it unless the first room never came in time.
            return c.read_whole ? std::optional<std::uint64_t>(most) : std::nullopt;
        });
        ASSERT_TRUE(reply) << c.name << ": " << reply.error().chain();
        ASSERT_FALSE(asks.empty()) << c.name;
        EXPECT_EQ(asks[0].needed, c.first.needed) << c.name;
        EXPECT_EQ(asks[0].most, c.first.most) << c.name;
        EXPECT_EQ(asks.size() > 1, c.asked_again) << c.name;
        for (std::size_t i = 1; i < asks.size(); ++i) {
            // 100 bytes is the first room granted in the cases that ask again, so a repeated ask
            // must need more.
            EXPECT_GT(asks[i].needed, 100u) << c.name;
            EXPECT_EQ(asks[i].most, c.first.most) << c.name;
        }
        // The wait may last until the request's total time is up, and no longer.
        EXPECT_EQ(told_until.has_value(), c.request.timeout.has_value()) << c.name;
        if (told_until && c.request.timeout) {
            EXPECT_LE(*told_until, sent + *c.request.timeout + 1s) << c.name;
            EXPECT_GE(*told_until, sent + *c.request.timeout) << c.name;
        }
        EXPECT_EQ(reply->body.size(), c.body) << c.name;
        ASSERT_EQ(reply->body_error.has_value(), !c.read_whole) << c.name;
        if (reply->body_error) {
            // A refused room and an expired limit read the same to the caller.
            EXPECT_EQ(reply->body_error->chain(), "error reading response body for url (" +
                                                      HttpClient::request_url(c.request) + "): operation timed out")
                << c.name;
        }
    }
    server.release_stalls();
}

TEST_F(HttpClientTest, IdleTimeoutCountsFromTheLastBytesNotFromTheStart) {
    // 40 pieces 10 ms apart outlast the 250 ms idle limit, yet never leave the reply idle that long.
    const std::string body(40, 'd');
    // The drip lasts about 400 ms in total, so a limit counted from the start would cut it.
    server.on("GET", "/drip", Reply::text(200, body).dripping(1, 10ms));
    auto reply = client.send(HttpRequest::get(server.url("/drip")).idle_read_timeout(250ms));
    ASSERT_TRUE(reply) << reply.error().chain();
    EXPECT_FALSE(reply->body_error) << reply->body_error->chain();
    EXPECT_EQ(reply->body, body);
}

// A limit made from a huge size (a transfer of 2^63 bytes at the slowest rate a download allows) is longer
// than the clock counts: the request goes out and is answered instead of timing out before it is sent.
TEST_F(HttpClientTest, ATimeLimitBeyondTheClocksRangeIsNoLimit) {
    server.on("GET", "/long", Reply::text(200, "answered"));
    // 2^40 seconds is over 34000 years, while a 64-bit count of nanoseconds ends after about 292.
    // Added unclamped to the present time it would overflow, possibly into the past. The second
    // value is the type's own maximum.
    for (const HttpDuration limit : {HttpDuration(std::chrono::seconds(std::int64_t{1} << 40)), HttpDuration::max()}) {
        auto reply = client.send(HttpRequest::get(server.url("/long")).total_timeout(limit));
        ASSERT_TRUE(reply) << limit.count() << ": " << reply.error().chain();
        EXPECT_EQ(reply->body, "answered");
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClientTest, StreamHandsOverPiecesAndStopsWhenAsked) {
    const std::string body = "abcdefghij";
    server.on("GET", "/drip", Reply::text(200, body).dripping(2, 10ms));
    server.on("GET", "/missing", Reply::text(404, std::string(100000, 'n')));
    server.on("GET", "/stall", Reply::text(200, body).with_fault(Fault::stall_after_headers, 4));

    std::string got;
    int pieces = 0;
    HttpStreamHandler collect;
    // One handler serves two streams below, which is why got is cleared before the second.
    collect.on_chunk = [&](std::string_view chunk) {
        got.append(chunk);
        ++pieces;
        return true;
    };
    auto all = client.stream(HttpRequest::get(server.url("/drip")), collect);
    ASSERT_TRUE(all) << all.error().chain();
    EXPECT_EQ(all->end, HttpStreamOutcome::End::complete);
    EXPECT_EQ(got, body);
    // The exact number is left open, since the network may join neighbouring pieces.
    EXPECT_GT(pieces, 1);

    HttpStreamHandler stop_after_first;
    std::string first;
    // Returning false ends the transfer after the chunk just received, so two of the ten bytes
    // arrive and the outcome is stopped, not failed.
    stop_after_first.on_chunk = [&](std::string_view chunk) {
        first.append(chunk);
        return false;
    };
    auto stopped = client.stream(HttpRequest::get(server.url("/drip")), stop_after_first);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->end, HttpStreamOutcome::End::stopped);
    EXPECT_EQ(first, "ab");

    HttpStreamHandler drop_unless_ok;
    int chunks_after_drop = 0;
    // A false from on_head gives up the body before a chunk is delivered; the caller still gets
    // the status, 404 here.
    drop_unless_ok.on_head = [](const HttpResponseHead& head) { return head.status == 200; };
    drop_unless_ok.on_chunk = [&](std::string_view) {
        ++chunks_after_drop;
        return true;
    };
    auto dropped = client.stream(HttpRequest::get(server.url("/missing")), drop_unless_ok);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->end, HttpStreamOutcome::End::dropped);
    EXPECT_EQ(dropped->head.status, 404);
    EXPECT_EQ(chunks_after_drop, 0);

    got.clear();
    // Unlike send(), a stream has already handed over the 4 bytes that came before the stall, so a
    // caller must deal with partial data on a failed end.
    auto broken = client.stream(HttpRequest::get(server.url("/stall")).idle_read_timeout(150ms), collect);
    ASSERT_TRUE(broken) << broken.error().chain();
    EXPECT_EQ(broken->end, HttpStreamOutcome::End::failed);
    EXPECT_EQ(got, "abcd");
    ASSERT_TRUE(broken->body_error);

    // A handler that throws reaches its caller, and the client goes on serving.
    HttpStreamHandler throwing;
    // The return type is written out because a body that just throws would be deduced as void.
    throwing.on_chunk = [](std::string_view) -> bool { throw std::runtime_error("disk full"); };
    EXPECT_THROW((void)client.stream(HttpRequest::get(server.url("/drip")), throwing), std::runtime_error);
    auto after = client.send(HttpRequest::get(server.url("/drip")));
    ASSERT_TRUE(after) << after.error().chain();
    EXPECT_EQ(after->body, body);
}

// A stop request ends a transfer whose server has gone quiet, before its reply as well as inside its body.
TEST(HttpClientStop, StopRequestEndsAWaitingTransfer) {
    struct Case {
        const char* name;
        Reply reply;
        // The stop is raised once this many bytes have been received; 0 means as soon as the
        // request is seen.
        std::size_t bytes_before_stop;
    };
    const Case cases[] = {
        {"no reply yet", Reply::text(200, "late").with_delay(std::chrono::minutes(5)), 0},
        {"quiet inside the body", Reply::text(200, std::string(100, 'q')).with_fault(Fault::stall_after_headers, 10),
         10},
    };
    for (const auto& c : cases) {
        TestHttpsServer quiet;
        HttpClient quiet_client = client_for(quiet);
        quiet.on("GET", "/quiet", c.reply);
        // Atomic, as the stopper thread reads or writes them while the transfer runs on this one.
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> received{0};
        HttpStreamHandler handler;
        handler.on_chunk = [&](std::string_view chunk) {
            received += chunk.size();
            return true;
        };
        // Has to be asked while no data flows: with the server silent, on_chunk is not called and
        // could not end the transfer.
        handler.should_stop = [&] { return stop.load(); };
        std::thread stopper([&] {
            while (quiet.request_count() == 0 || received.load() < c.bytes_before_stop)
                std::this_thread::sleep_for(1ms);
            stop = true;
        });
        auto outcome = quiet_client.stream(HttpRequest::get(quiet.url("/quiet")), handler);
        // Joined before the first ASSERT, whose early return would destroy a joinable thread and
        // terminate the process.
        stopper.join();
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().chain();
        EXPECT_EQ(outcome->end, HttpStreamOutcome::End::stopped) << c.name;
        EXPECT_EQ(received.load(), c.bytes_before_stop) << c.name;
    }
}

class HttpRedirectTest : public ::testing::Test {
protected:
    TestHttpsServer server;
    TestHttpsServer other_port{&server};  // another origin that the client trusts
    HttpClient client = client_for(server);
    // Same port and same server, but the host differs from the one in server.url(), which is
    // enough to make another origin.
    std::string other_host(std::string_view path) const {  // the first server under another host name
        return "https://localhost:" + std::to_string(server.port()) + std::string(path);
    }
};

TEST_F(HttpRedirectTest, SecretsNeverFollowARedirectToAnotherOrigin) {
    other_port.on("GET", "/new", Reply::text(200, "other port"));
    other_port.on("POST", "/new", Reply::text(200, "other port"));
    server.on("GET", "/new", Reply::text(200, "same server"));
    server.on("POST", "/new", Reply::text(200, "same server"));

    struct Case {
        const char* name;
        HttpRequest request;
        std::string location;
        int status;             // of the reply handed back
        std::string final_url;  // where it came from
    };
    const std::string rel = "/new";
    // A plain request follows to another port or host. One with a bearer token follows within its
    // origin; towards another origin, a token or a body marked secret() gets the 302 itself handed
    // back, so status and final_url show which happened. A step down to plain http is not taken
    // even without a secret.
    const Case cases[] = {
        {"plain, other port", HttpRequest::get(server.url("/old")), other_port.url("/new"), 200,
         other_port.url("/new")},
        {"plain, other host", HttpRequest::get(server.url("/old")), other_host("/new"), 200, other_host("/new")},
        {"bearer, same origin", HttpRequest::get(server.url("/old")).bearer("t"), rel, 200, server.url("/new")},
        {"bearer, other port", HttpRequest::get(server.url("/old")).bearer("t"), other_port.url("/new"), 302,
         server.url("/old")},
        {"bearer, other host", HttpRequest::get(server.url("/old")).bearer("t"), other_host("/new"), 302,
         server.url("/old")},
        {"password body, other port", HttpRequest::post(server.url("/old")).json_body(R"({"password":"p"})").secret(),
         other_port.url("/new"), 302, server.url("/old")},
        {"plain, to http", HttpRequest::get(server.url("/old")),
         "http://127.0.0.1:" + std::to_string(other_port.port()) + "/new", 302, server.url("/old")},
    };
    for (const auto& c : cases) {
        server.on("GET", "/old", Reply::redirect(302, c.location));
        server.on("POST", "/old", Reply::redirect(302, c.location));
        // Counted per case, because the plain redirect has already reached the other port.
        const std::size_t before = other_port.request_count();
        auto reply = client.send(c.request);
        ASSERT_TRUE(reply) << c.name << ": " << reply.error().chain();
        EXPECT_EQ(reply->status, c.status) << c.name;
        EXPECT_EQ(reply->url, c.final_url) << c.name;
        if (c.status == 302) {
            EXPECT_EQ(reply->header("Location"), c.location) << c.name;
            EXPECT_EQ(other_port.request_count(), before) << c.name;
        }
    }
    // The same-origin hop carried the token on.
    bool token_followed = false;
    // The path test leaves out the first hop to /old, which carries the token in any case.
    for (const auto& r : server.requests())
        token_followed |= r.path == "/new" && r.header("Authorization") == std::optional<std::string>("Bearer t");
    EXPECT_TRUE(token_followed);
}

TEST_F(HttpRedirectTest, MethodAfterARedirect) {
    // 303 turns the POST into a GET, while 307 repeats the POST with its body. The two /target
    // routes answer differently to show which method arrived.
    server.on("POST", "/see-other", Reply::redirect(303, "/target"));
    server.on("POST", "/temporary", Reply::redirect(307, "/target"));
    server.on("GET", "/target", Reply::text(200, "got"));
    server.on("POST", "/target", Reply::text(200, "posted"));

    auto see_other = client.send(HttpRequest::post(server.url("/see-other")).json_body("{\"a\":1}"));
    ASSERT_TRUE(see_other) << see_other.error().chain();
    EXPECT_EQ(see_other->body, "got");
    auto temporary = client.send(HttpRequest::post(server.url("/temporary")).json_body("{\"a\":1}"));
    ASSERT_TRUE(temporary) << temporary.error().chain();
    EXPECT_EQ(temporary->body, "posted");
    EXPECT_EQ(server.requests().back().body, "{\"a\":1}");
}

TEST_F(HttpRedirectTest, EndlessRedirectsAreASendFailure) {
    server.on("GET", "/loop", Reply::redirect(302, "/loop"));
    auto reply = client.send(HttpRequest::get(server.url("/loop")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().display(), sent_error(server.url("/loop")));
    EXPECT_EQ(server.request_count(), 11u);  // the request and ten redirects
}

TEST_F(HttpClientTest, CertificatesAreCheckedAgainstTheTrustedAuthority) {
    server.on("GET", "/api/status", Reply::json(200, "{}"));
    TestHttpsServer stranger;  // signed by an authority the client does not trust

    // With default settings the client does not know the fixture's authority, so the same server
    // that is accepted further down is refused here.
    HttpClient system_store{HttpClientSettings{}};
    auto untrusted = system_store.send(HttpRequest::get(server.url("/api/status")));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().display(), sent_error(server.url("/api/status")));

    auto wrong_authority = client.send(HttpRequest::get(stranger.url("/api/status")));
    ASSERT_FALSE(wrong_authority);
    EXPECT_EQ(wrong_authority.error().display(), sent_error(stranger.url("/api/status")));

    // Zero requests show that the refusal comes during the handshake, before a path or header is
    // sent.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(stranger.request_count(), 0u);

    auto trusted = client.send(HttpRequest::get(server.url("/api/status")));
    ASSERT_TRUE(trusted) << trusted.error().chain();
    EXPECT_EQ(trusted->status, 200);
}

TEST_F(HttpClientTest, AnExtraAuthorityIsTrustedBesidesTheOthers) {
    server.on("GET", "/api/status", Reply::json(200, "{}"));
    TestHttpsServer other;  // an authority of its own
    other.on("GET", "/api/status", Reply::json(200, "{}"));

    HttpClientSettings settings;
    settings.ca_file = server.ca_file();
    settings.extra_ca_file = other.ca_file();
    HttpClient both(settings);
    // Reaching both servers with one client shows that the extra file adds to ca_file and does not
    // replace it.
    for (const auto* trusted : {&server, &other}) {
        auto reply = both.send(HttpRequest::get(trusted->url("/api/status")));
        ASSERT_TRUE(reply) << reply.error().chain();
        EXPECT_EQ(reply->status, 200);
    }
    // Without it the other server's authority means nothing to the client.
    EXPECT_FALSE(client.send(HttpRequest::get(other.url("/api/status"))));

    // An extra file that cannot be read fails the connection, never loosens the check.
    settings.extra_ca_file = other.ca_file().parent_path() / "missing.pem";
    auto unreadable = HttpClient(settings).send(HttpRequest::get(server.url("/api/status")));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().display(), sent_error(server.url("/api/status")));
}

TEST_F(HttpClientTest, ConnectionsAreKeptForTheNextRequest) {
    server.on("GET", "/a", Reply::text(200, "a"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(HttpRequest::get(server.url("/a"))));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    // The port is the client's end of the connection: the same number three times means one TCP
    // connection carried all three requests.
    EXPECT_EQ(seen[1].remote_port, seen[0].remote_port);
    EXPECT_EQ(seen[2].remote_port, seen[0].remote_port);
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce) {
    // Echoes the query, so a thread can tell its own answer from one meant for another.
    server.on("GET", "/n", [](const testing::RecordedRequest& r) { return Reply::text(200, r.query); });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            HttpClient copy = client;  // copies share one client
            for (int i = 0; i < 6; ++i) {
                const std::string q = std::to_string(t) + "-" + std::to_string(i);
                auto reply = copy.send(HttpRequest::get(server.url("/n")).query_pairs({{"q", q}}));
                if (reply && reply->status == 200 && reply->body == "q=" + q) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 48);
}

// A name lookup that never gets an answer must not outlast the request's limits: the resolver's wait (10 s
// here) is far beyond every limit below, so a transfer that waits for the lookup to give up shows at once.
TEST(HttpClientNameLookup, EveryLimitHoldsWhileTheNameServerIsSilent) {
    testing::SilentResolver resolver;
    // Skipped where the fixture cannot be set up, as a resolver that answers would prove nothing
    // about the limits.
    if (!resolver.unavailable().empty()) GTEST_SKIP() << "no silent name server: " << resolver.unavailable();

    const std::string url = "https://site.vy-stalled.test/api/launcher/status";
    // Limits expire at 2 s, and a road must end within 5 s. The lookup wait has to exceed that
    // bound, or a client that sat out the lookup would pass too; the static_assert below keeps
    // this so.
    constexpr auto limit = 2s;
    constexpr auto bound = 5s;
    struct Road {
        const char* name;
        HttpRequest request;
        bool streamed = false;
        bool stop_after_limit = false;  // the caller cancels once the limit has passed
    };
    // The cancelled road sets no time limit of its own and relies on should_stop turning true
    // after 2 s.
    const std::vector<Road> roads = {
        {"GET, total limit", HttpRequest::get(url).total_timeout(limit)},
        {"HEAD, total limit", HttpRequest::head(url).total_timeout(limit)},
        {"POST, total limit", HttpRequest::post(url).json_body("{}").total_timeout(limit)},
        {"streamed, total limit", HttpRequest::get(url).total_timeout(limit), true},
        {"connect limit", HttpRequest::get(url).connect_limit(limit)},
        {"idle limit", HttpRequest::get(url).idle_read_timeout(limit)},
        {"cancelled", HttpRequest::get(url), true, true},
    };
    static_assert(bound < std::chrono::seconds(testing::SilentResolver::lookup_wait_s));

    // All roads at once in the child; one line per road: elapsed milliseconds, then the failure's text.
    const std::string report = resolver.run_under(
        [&] {
            // No authority is set up, as the transfers end before a TLS handshake.
            HttpClient client;
            // Sized up front so that each thread writes its own element without a lock and the
            // order of the roads is kept.
            std::vector<std::string> lines(roads.size());
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < roads.size(); ++i) {
                threads.emplace_back([&, i] {
                    const Road& road = roads[i];
                    const auto start = std::chrono::steady_clock::now();
                    auto stop = [&] {
                        return road.stop_after_limit && std::chrono::steady_clock::now() - start > limit;
                    };
                    std::string text;
                    if (road.streamed) {
                        HttpStreamHandler handler;
                        handler.should_stop = stop;
                        auto outcome = client.stream(road.request, handler);
                        // A cancelled stream is a successful Result whose end is stopped; a time
                        // limit that expires before the reply is a failed Result.
                        text = outcome ? outcome->end == HttpStreamOutcome::End::stopped ? "stopped" : "a reply"
                                       : outcome.error().display();
                    } else {
                        auto reply = client.send(road.request);
                        text = reply ? "a reply" : reply.error().display();
                    }
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                    // For example 2003, a blank, the error text and a line break; the reader below
                    // splits at the first blank, as the text has blanks of its own.
                    lines[i] = std::to_string(ms.count()) + " " + text + "\n";
                });
            }
            for (auto& t : threads) t.join();
            std::string out;
            for (const auto& line : lines) out += line;
            return out;
        },
        60s);

    std::istringstream lines(report);
    for (const auto& road : roads) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "no line for " << road.name << " in: " << report;
        const auto blank = line.find(' ');
        const auto elapsed = std::chrono::milliseconds(std::stoll(line.substr(0, blank)));
        EXPECT_LT(elapsed, bound) << road.name;
        // The kind of limit does not show in the text: total, connect and idle limits end in the
        // same send failure.
        EXPECT_EQ(line.substr(blank + 1), road.stop_after_limit ? "stopped" : sent_error(url)) << road.name;
    }
}

}  // namespace
}  // namespace vy
