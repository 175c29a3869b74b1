#include "src/net/reply_budget.h"

#include "src/net/site_request.h"
#include "tests/fixtures/held_reply_room.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace vy {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using Fault = Reply::Fault;

// Beside a reply that declares 4 MiB and stalls after its headers, holding the room of large replies: a small
// reply, sized or not, is read at once, well within its own limit; a large one, or one of no declared length
// that grows large, waits for its turn only as long as its own total limit and then fails with its timeout.
// One that gave up leaves the line: the next large one is read once the stalled reply ends.
TEST(SiteReplyTurns, ASmallReplyNeverWaitsBehindALargeOneAndAWaitEndsAtItsOwnLimit) {
    testing::TestHttpsServer server;
    HttpClientSettings settings;
    settings.ca_file = server.ca_file();
    const HttpClient client(settings);
    testing::TempDir dir("vy_turns");
    const Endpoints endpoints = testing::test_endpoints(dir.path());
    const SiteLink site = site_link(client, endpoints, server.base_url());

    const std::string flood_piece(1000, 'u');
    server.on("GET", "/stalled",
              Reply::json(200, std::string(4 * 1024 * 1024, ' ')).with_fault(Fault::stall_after_headers));
    server.on("GET", "/small", Reply::json(200, R"({"max_clients":3})"));
    server.on("GET", "/small-unsized", Reply::text(200, flood_piece).with_fault(Fault::flood, 2000));
    server.on("GET", "/large", Reply::json(200, std::string(1024 * 1024, ' ')));
    server.on("GET", "/large-unsized", Reply::text(200, flood_piece).with_fault(Fault::flood, 300 * 1000));

    const auto get = [&](const char* path, std::chrono::milliseconds limit) {
        return HttpRequest::get(server.url(path)).total_timeout(limit).max_body(site_reply_limit);
    };
    auto stalled = std::async(std::launch::async, [&] { return send_site_request(site, get("/stalled", 20s)); });
    ASSERT_TRUE(testing::large_reply_room_held());

    struct Case {
        const char* path;
        std::chrono::milliseconds limit;
        std::size_t body;  // 0: the body is not had in time
    };
    const Case cases[] = {
        {"/small", 5s, 17},
        {"/small-unsized", 5s, 2000},
        {"/large", 300ms, 0},
        {"/large-unsized", 300ms, 0},
    };
    for (const auto& c : cases) {
        auto reply = send_site_request(site, get(c.path, c.limit));
        EXPECT_EQ(stalled.wait_for(0s), std::future_status::timeout)
            << c.path << ": answered only once the stall ended";
        ASSERT_TRUE(reply) << c.path << ": " << reply.error().chain();
        EXPECT_EQ(reply->status, 200) << c.path;
        if (c.body != 0) {
            EXPECT_FALSE(reply->body_error) << c.path << ": " << reply->body_error->chain();
            EXPECT_EQ(reply->read_body([](std::string_view body) { return body.size(); }), c.body) << c.path;
        } else {
            ASSERT_TRUE(reply->body_error) << c.path;
            EXPECT_EQ(reply->body_error->chain(),
                      "error reading response body for url (" + server.url(c.path) + "): operation timed out")
                << c.path;
        }
    }

    auto next_large = std::async(std::launch::async, [&] { return send_site_request(site, get("/large", 20s)); });
    EXPECT_EQ(next_large.wait_for(300ms), std::future_status::timeout) << "read beside the stalled reply";
    server.release_stalls();
    auto ended = stalled.get();
    ASSERT_TRUE(ended) << ended.error().chain();
    EXPECT_TRUE(ended->body_error);
    auto large = next_large.get();
    ASSERT_TRUE(large) << large.error().chain();
    EXPECT_FALSE(large->body_error) << large->body_error->chain();
    EXPECT_EQ(large->read_body([](std::string_view body) { return body.size(); }), std::size_t{1024 * 1024});
}

}  // namespace
}  // namespace vy
