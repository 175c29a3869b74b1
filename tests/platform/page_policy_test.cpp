/*
 * Checks how embedded page files are served and which addresses a page may navigate to. Serving
 * takes a table of files, a policy and a nonce fixed by the test, so the body and the header can
 * be compared exactly; random nonces are checked apart from that. Navigation is a table of
 * addresses, each with its verdict: stay in the page, hand over to an outside program, or ignore.
 */
#include "platform/page_policy.h"

#include <gtest/gtest.h>

namespace vy::platform {
// The cases rely on this table holding an index page whose style tag carries the placeholder, and
// a script at /assets/chunk.js.
EmbeddedTable shell_test_page();

namespace {

// The first member builds the header text from the nonce, so "N1" gives style-src 'nonce-N1'; the
// second is the placeholder that serving replaces in the page.
PagePolicy test_policy() {
    return {[](std::string_view nonce) { return "style-src 'nonce-" + std::string(nonce) + "'"; },
            "__VY_STYLE_NONCE__"};
}

// Names are compared with case, and the first match wins. An absent header gives an empty string,
// which is how the script case below checks that no policy was attached.
std::string header(const PageResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return {};
}

}  // namespace

TEST(PagePolicy, ServesEmbeddedFilesWithTypesAndPolicyOnHtml) {
    const auto files = shell_test_page();
    const PageResponse index = serve_page_file(files, "/", test_policy(), "N1");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    // The nonce in the tag must equal the one in the header, otherwise a browser enforcing the
    // policy would drop the style.
    EXPECT_NE(index.body.find("<style nonce=\"N1\">"), std::string::npos);
    EXPECT_EQ(index.body.find("__VY_STYLE_NONCE__"), std::string::npos);
    EXPECT_EQ(header(index, "Content-Security-Policy"), "style-src 'nonce-N1'");

    const PageResponse script = serve_page_file(files, "/assets/chunk.js", test_policy(), "N2");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(script.body, "export const answer = 42;\n");
    EXPECT_EQ(header(script, "Content-Security-Policy"), "");

    // Lookup is by exact name: "/assets/../index.html" is not resolved to the index page, the
    // leading slash is required, and case matters.
    for (const char* missing :
         {"/assets/none.js", "/../index.html", "/assets/../index.html", "index.html", "/ASSETS/chunk.js"}) {
        EXPECT_EQ(serve_page_file(files, missing, test_policy(), "N").status, 404) << missing;
    }
}

TEST(PagePolicy, ContentTypesAndFreshNonces) {
    const std::pair<const char*, const char*> types[] = {
        {"/a.css", "text/css; charset=utf-8"},
        {"/b.woff2", "font/woff2"},
        {"/c.webp", "image/webp"},
        {"/d.json", "application/json"},
        {"/e.bin", "application/octet-stream"},
    };
    for (const auto& [path, type] : types) EXPECT_EQ(content_type_for(path), type);
    const std::string a = fresh_nonce(), b = fresh_nonce();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 24u);
}

TEST(PagePolicy, NavigationAndSenderChecks) {
    const std::pair<const char*, Navigation> cases[] = {
        {"vy://localhost/index.html", Navigation::allow},
        {"vy://localhost", Navigation::allow},
        {"vy://localhost.evil/x", Navigation::ignore},
        {"vy://other/index.html", Navigation::ignore},
        {"https://vellmora.net/news", Navigation::open_externally},
        {"http://example.test", Navigation::open_externally},
        {"mailto:support@vellmora.net", Navigation::open_externally},
        {"tel:+100", Navigation::open_externally},
        {"file:///home/user/shot.png", Navigation::ignore},
        {"javascript:alert(1)", Navigation::ignore},
        {"data:text/html,x", Navigation::ignore},
        {"https://", Navigation::ignore},
        {"https://vellmora.net/a\nb", Navigation::ignore},
        {"https://vellmora.net/\r\nSet-Cookie: x", Navigation::ignore},
        {"mailto:a@b\tc", Navigation::ignore},
        {"https://vellmora.net/\x7f", Navigation::ignore},
        {"https://vellmora.net/a\xC2\x85"
         "b",
         Navigation::ignore},                                   // NEL
        {"https://vellmora.net/\xC2\x80", Navigation::ignore},  // the first C1 control
        {"https://vellmora.net/\xC2\x9F", Navigation::ignore},  // the last
        {"https://vellmora.net/a\xE2\x80\xA8"
         "b",
         Navigation::ignore},  // line separator
        {"https://vellmora.net/a\xE2\x80\xA9"
         "b",
         Navigation::ignore},                                                                    // paragraph separator
        {"https://vellmora.net/a\xE2\x80\xAE"
         "exe.txt",
         Navigation::ignore},                                    // right-to-left override
        {"https://vellmora.net/\xE2\x80\xAA", Navigation::ignore},  // the first embedding
        {"https://vellmora.net/\xE2\x81\xA6", Navigation::ignore},  // the first isolate
        {"https://vellmora.net/\xE2\x81\xA9", Navigation::ignore},  // the last
        {"https://vell\xE2\x80\x8Bmora.net/", Navigation::ignore},  // zero-width space
        {"https://vellmora.net/\xE2\x80\x8D", Navigation::ignore},  // zero-width joiner
        {"https://vellmora.net/\xE2\x81\xA0", Navigation::ignore},  // word joiner
        {"https://vellmora.net/\xEF\xBB\xBF", Navigation::ignore},  // zero-width no-break space
        {"https://user:pw@vellmora.net/", Navigation::ignore},
        {"https://vellmora.net@evil.test/", Navigation::ignore},
        {"http://a@b/", Navigation::ignore},
        {"https://evil.test\\@vellmora.net/", Navigation::ignore},
        {"https://vellmora.net/profile/@hero?to=a@b#c@d", Navigation::open_externally},  // "@" after the host
        {"https://vellmora.net/\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x80\x8A",
         Navigation::open_externally},  // their neighbours
        {"https://vellmora.net/\xD0\xBF\xD1\x80\xD0\xB8", Navigation::open_externally},          // Cyrillic
        {"", Navigation::ignore},
    };
    for (const auto& [uri, verdict] : cases) EXPECT_EQ(decide_navigation(uri), verdict) << uri;
    EXPECT_TRUE(is_page_uri("vy://localhost/"));
    // Here "localhost" is only the user part and "evil" is the host, so a prefix comparison would
    // give the wrong answer.
    EXPECT_FALSE(is_page_uri("vy://localhost@evil/"));
    EXPECT_FALSE(is_page_uri("https://localhost/"));
}

}  // namespace vy::platform
