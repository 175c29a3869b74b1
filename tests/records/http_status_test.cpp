/*
 * Checks that status_with_reason puts a code and its phrase together, and that codes with no
 * phrase, such as 299 and 420, still give a text with a fixed placeholder.
 */
#include "records/http_status.h"

#include <gtest/gtest.h>

#include <utility>

namespace vy {

TEST(HttpStatusText, StandardPhrasesFromOurTable) {
    const std::pair<int, const char*> cases[] = {
        {200, "200 OK"},
        {206, "206 Partial Content"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {416, "416 Range Not Satisfiable"},
        {429, "429 Too Many Requests"},
        {503, "503 Service Unavailable"},
        {299, "299 <unknown status code>"},
        {420, "420 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    // Streaming the code names the failing row.
    for (const auto& [code, text] : cases) EXPECT_EQ(status_with_reason(static_cast<std::uint16_t>(code)), text) << code;
}

}  // namespace vy
