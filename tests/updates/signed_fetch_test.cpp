/*
 * Fetches a document and its detached signature from a local test CDN through fetch_signed, and
 * checks which bodies come back and what error chain a failure carries. The fixture ties one
 * signing key, the CDN, an HTTP client and the fetch description together; some tests adjust that
 * description between fetches. A test publishes a good pair with serve(), may then replace one
 * route to make it fail, and calls fetch(). That order counts: serve() writes both routes again,
 * so a replacement made before it would be lost.
 */
#include "src/updates/signed_fetch.h"

#include "tests/fixtures/test_cdn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vy {
namespace {

using namespace std::chrono_literals;
using testing::Reply;

constexpr const char* document_path = "/doc.json";
constexpr const char* signature_path = "/doc.json.sig";

// Builds two layers: the outer text is the bare word and the reason sits in source(), so a refused
// signature can be told from a failed request, whose outer text differs.
Error refused(std::string reason) { return Error("refused", Error(std::move(reason))); }

class SignedFetchTest : public ::testing::Test {
protected:
    // Assigns the client in the body because its settings need the CA file of cdn_. Both parts are
    // capped at 1024 bytes. The body's last text is null, so a broken read shows the client's own
    // message, while the same failure of the signature is wrapped in "signature not read".
    SignedFetchTest() {
        HttpClientSettings settings;
        settings.ca_file = cdn_.ca_file();
        client_ = HttpClient(settings);
        fetch_.body = {cdn_.url(document_path), 1024, "body not fetched", "body status", nullptr};
        fetch_.signature = {cdn_.url(signature_path), 1024, "signature not fetched", "signature status",
                            "signature not read"};
        fetch_.request_limit = 10s;
        fetch_.signature_refused = refused;
    }

    void serve(const std::string& body, const std::string& signature) {
        cdn_.serve_manifest(document_path, body, signature);
    }
    Result<std::string> fetch() { return fetch_with_key(key_text(key_)); }
    Result<std::string> fetch_with_key(const std::string& key) { return fetch_signed(client_, *clock_, fetch_, key); }
    // Encodes the raw key bytes as Base64, the form in which fetch_signed takes the key; passing
    // the length keeps a zero byte from ending the string early.
    static std::string key_text(const testing::SigningKey& key) {
        return testing::base64_encode(
            std::string(reinterpret_cast<const char*>(key.public_key().data()), key.public_key().size()));
    }

    testing::SigningKey key_;
    testing::TestCdn cdn_{key_};
    HttpClient client_;
    std::shared_ptr<Clock> clock_ = system_clock();
    SignedFetch fetch_;
};

TEST_F(SignedFetchTest, TheBodyIsHandedOverOnlyWhenItsSignatureHoldsOverTheExactBytes) {
    const std::string body = R"({"version":"1.0.0"})";
    std::string changed = body;
    // The first '1' is the one in the version, so the text becomes 2.0.0: still valid JSON of
    // equal length, which leaves the signature as the one thing that can tell.
    changed[changed.find('1')] = '2';
    const testing::SigningKey other;
    struct Case {
        const char* name;
        std::string body;
        std::string signature;
        bool accepted;
    };
    // A 64-byte signature takes 88 Base64 characters ending in two padding signs, so cutting to 86
    // drops just the padding. With one byte more, 65 bytes also encode to 88 characters, so text
    // length alone cannot expose that case.
    const std::vector<Case> cases = {
        {"signed", body, key_.sign_base64(body), true},
        {"trailing newline and blanks are trimmed", body, "  " + key_.sign_base64(body) + "\r\n", true},
        {"signed by another key", body, other.sign_base64(body), false},
        {"body changed by one byte", changed, key_.sign_base64(body), false},
        {"empty signature file", body, "", false},
        {"signature without padding", body, key_.sign_base64(body).substr(0, 86), false},
        {"65 signature bytes", body, testing::base64_encode(key_.sign(body) + "x"), false},
    };
    for (const Case& c : cases) {
        serve(c.body, c.signature);
        auto fetched = fetch();
        if (c.accepted) {
            ASSERT_TRUE(fetched) << c.name << ": " << fetched.error().chain();
            EXPECT_EQ(*fetched, c.body) << c.name;
        } else {
            ASSERT_FALSE(fetched) << c.name;
            EXPECT_EQ(fetched.error().display(), "refused") << c.name;
            ASSERT_NE(fetched.error().source(), nullptr) << c.name;
            EXPECT_FALSE(fetched.error().source()->display().empty()) << c.name;
        }
    }
}

// The published pair is valid, so the key text alone causes the refusal. "AAAA" is well-formed
// Base64 but yields three bytes instead of the 32 of an Ed25519 key; the last text contains
// characters outside the alphabet.
TEST_F(SignedFetchTest, AKeyThatCannotBeReadRefusesEverySignature) {
    const std::string body = "{}";
    serve(body, key_.sign_base64(body));
    for (const char* key : {"", "AAAA", "not base64!"}) {
        auto fetched = fetch_with_key(key);
        ASSERT_FALSE(fetched) << key;
        EXPECT_EQ(fetched.error().display(), "refused") << key;
        ASSERT_NE(fetched.error().source(), nullptr);
        EXPECT_TRUE(fetched.error().source()->display().starts_with("неверный формат ключа/подписи: ")) << key;
    }
}

TEST_F(SignedFetchTest, EachStepFailsUnderItsOwnTexts) {
    const std::string body = "{}";
    const std::string signature = key_.sign_base64(body);
    struct Case {
        const char* name;
        const char* route;
        Reply reply;
        std::string text;
        std::string cause;  // how the cause begins; none: no cause is looked at
    };
    const std::vector<Case> cases = {
        {"body: no reply", document_path, Reply::json(200, body).with_fault(Reply::Fault::drop_before_reply),
         "body not fetched", "error sending request for url ("},
        // A refused status stands in the text: the page sees only the outermost one.
        {"body: 404", document_path, Reply::text(404, "gone"), "body status 404 Not Found", ""},
        {"body: broken off, the client's own text", document_path,
         Reply::json(200, body).with_fault(Reply::Fault::drop_mid_body, 1), "error reading response body for url (",
         ""},
        {"signature: 503", signature_path, Reply::text(503, ""), "signature status 503 Service Unavailable", ""},
        {"signature: broken off", signature_path,
         Reply::text(200, signature).with_fault(Reply::Fault::drop_mid_body, 10), "signature not read",
         "error reading response body for url ("},
    };
    // serve() comes first in each round because the previous case left a failing reply on one
    // route; the case's own reply then replaces just its route.
    for (const Case& c : cases) {
        serve(body, signature);
        cdn_.server().on("GET", c.route, c.reply);
        auto fetched = fetch();
        ASSERT_FALSE(fetched) << c.name;
        EXPECT_TRUE(fetched.error().display().starts_with(c.text)) << c.name << ": " << fetched.error().chain();
        if (!c.cause.empty()) {
            ASSERT_NE(fetched.error().source(), nullptr) << c.name;
            EXPECT_TRUE(fetched.error().source()->display().starts_with(c.cause)) << c.name;
        }
    }

    // The signature is not asked for when the body failed.
    cdn_.server().on("GET", document_path, Reply::text(500, ""));
    // Taken after the loop's requests, so the difference counts the next fetch alone: one request
    // for the body that answers 500, none for the signature.
    const std::size_t before = cdn_.server().request_count();
    EXPECT_FALSE(fetch());
    EXPECT_EQ(cdn_.server().request_count(), before + 1);

    // Only the statuses up to the highest refused one fail the step.
    fetch_.highest_refused_status = 499;
    serve(body, signature);
    cdn_.server().on("GET", document_path, Reply::json(500, body));
    EXPECT_TRUE(fetch()) << "a 500 above the refused range is read as the body, and its signature holds";
}

TEST_F(SignedFetchTest, RepliesLongerThanTheirCapAreRefused) {
    const std::string at_cap(1024, 'a');
    serve(at_cap, key_.sign_base64(at_cap));
    EXPECT_TRUE(fetch()) << "a body of exactly the cap is kept";

    const std::string over_cap(1025, 'a');
    serve(over_cap, key_.sign_base64(over_cap));
    auto fetched = fetch();
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().display().starts_with("error reading response body for url ("))
        << fetched.error().chain();
    ASSERT_NE(fetched.error().source(), nullptr);
    EXPECT_EQ(fetched.error().source()->display(), "ответ сервера больше допустимых 1 КиБ");

    // A signature without a declared length is cut off at its own cap.
    const std::string body = "{}";
    serve(body, key_.sign_base64(body));
    cdn_.server().on("GET", signature_path, Reply::text(200, "A").with_fault(Reply::Fault::flood, 4096));
    fetched = fetch();
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().display(), "signature not read");
    ASSERT_NE(fetched.error().source(), nullptr);
    // The cap text lies one level deeper than for the body: "signature not read" wraps the
    // client's read error, and that wraps the cap. The null check comes first so that a shorter
    // chain fails the test instead of crashing it.
    EXPECT_TRUE(fetched.error().source()->source() != nullptr &&
                fetched.error().source()->source()->display() == "ответ сервера больше допустимых 1 КиБ")
        << fetched.error().chain();
}

TEST_F(SignedFetchTest, EachRequestHasItsOwnTimeLimitAndBothShareTheWholeOne) {
    const std::string body = "{}";
    const std::string signature = key_.sign_base64(body);

    // A signature that never comes fails its own step once the request's limit is out.
    fetch_.request_limit = 300ms;
    serve(body, signature);
    cdn_.server().on("GET", signature_path, Reply::text(200, signature).with_delay(10min));
    auto fetched = fetch();
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().display(), "signature not fetched");

    // The body takes most of the shared time, so a signature that would fit a limit of its own does not.
    fetch_.request_limit.reset();
    fetch_.whole_limit = 2s;
    // Two bytes sent 600 ms apart take at least 0.6 s, and the signature's 1.5 s then ends past
    // the 2 s total (0.6 + 1.5 = 2.1), although 1.5 s alone would fit.
    cdn_.server().on("GET", document_path, Reply::json(200, body).dripping(1, 600ms));
    cdn_.server().on("GET", signature_path, Reply::text(200, signature).with_delay(1500ms));
    fetched = fetch();
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().display(), "signature not fetched");
    ASSERT_NE(fetched.error().source(), nullptr);
    EXPECT_TRUE(fetched.error().source()->display().starts_with("error sending request for url ("));
}

}  // namespace
}  // namespace vy
