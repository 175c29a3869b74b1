/*
 * Pins how a site reply, an envelope of ok, data and error, becomes a payload or an error. The
 * first tests read the envelope alone through the shared table runner. The next ones pass a status
 * and a body to read_envelope_reply, which fails with a plain text, and to fetch_envelope_reply,
 * which fails with a kind and a text. In both, ok and a present payload make a success whatever
 * the status is; the status only shapes the failure. The last tests pin the texts that those
 * failures are built from.
 */
#include "records/site_envelope.h"

#include <gtest/gtest.h>

#include "read_table.h"
#include "records/http_status.h"
#include "records/site_payloads.h"

namespace vy {
namespace {

using testing::check_reads;
using testing::ReadCase;

using MeEnvelope = Envelope<Me>;

// The payload that the successful rows share. Its last two fields are absent, so a row giving just
// id and name must leave them absent too, not empty.
const Me me42{"42", "Ann", std::nullopt, std::nullopt};

// A value nested `levels` arrays deep around 0.
std::string nested(std::size_t levels) {
    // For example, nested(2) gives [[0]]; the number inside is not a level of its own.
    return std::string(levels, '[') + "0" + std::string(levels, ']');
}

// An empty {} in third place is an absent record, which means that reading must fail. Rows that
// stop after the text accept any failure, so they do not pin the parser's wording. The array form
// needs all three elements, with null standing for an absent one, and a fourth is reported as
// trailing characters. The data member is read in full even when ok is false, so a payload without
// its id fails the whole envelope.
TEST(EnvelopeRead, Table) {
    const std::vector<ReadCase<MeEnvelope>> cases = {
        {"ok with payload", R"({"ok":true,"data":{"id":"42","name":"Ann"}})", MeEnvelope{true, me42, {}}},
        {"data null reads as absent", R"({"ok":true,"data":null})", MeEnvelope{true, {}, {}}},
        {"data missing reads as absent", R"({"ok":true})", MeEnvelope{true, {}, {}}},
        {"refusal with message", R"({"ok":false,"error":"нет"})", MeEnvelope{false, {}, "нет"}},
        {"error null reads as absent", R"({"ok":false,"error":null})", MeEnvelope{false, {}, {}}},
        {"any key order, unknown keys skipped however deep",
         R"({"error":"e","extra":{"a":[1,{"b":[[],{}]}]},"data":{"id":"42","name":"Ann"},"ok":true,"Ok":5})",
         MeEnvelope{true, me42, "e"}},
        {"escaped key decodes before comparing", R"({"\u006fk":true})", MeEnvelope{true, {}, {}}},
        {"whitespace around the value", " \t\r\n{\"ok\":true}\n\r\t ", MeEnvelope{true, {}, {}}},
        {"array form", R"([true,{"id":"42","name":"Ann"},null])", MeEnvelope{true, me42, {}}},
        {"array form with message", R"([false,null,"x"])", MeEnvelope{false, {}, "x"}},
        // Refusals.
        {"missing ok", R"({"data":null,"error":"x"})", {}, "missing field `ok`"},
        {"ok null", R"({"ok":null})", {}, "invalid type: null, expected a boolean"},
        {"ok number", R"({"ok":1})", {}, "invalid type: integer `1`, expected a boolean"},
        {"ok text", R"({"ok":"true"})", {}, "invalid type: string \"true\", expected a boolean"},
        {"ok given twice", R"({"ok":true,"ok":true})", {}, "duplicate field `ok`"},
        {"data given twice, first null", R"({"ok":true,"data":null,"data":{"id":"1"}})", {}, "duplicate field `data`"},
        {"error given twice", R"({"ok":false,"error":"a","error":"b"})", {}, "duplicate field `error`"},
        {"key case matters", R"({"OK":true})", {}, "missing field `ok`"},
        {"error of wrong type", R"({"ok":false,"error":5})", {}, "invalid type: integer `5`, expected a string"},
        {"payload fails even when not ok", R"({"ok":false,"error":"x","data":{}})", {}, "missing field `id`"},
        {"payload of wrong type", R"({"ok":true,"data":"42"})", {}, "invalid type: string \"42\", expected struct Me"},
        {"characters after the value", R"({"ok":true} x)", {}, "trailing characters"},
        {"second value", R"({"ok":true}{"ok":true})", {}, "trailing characters"},
        {"byte-order mark", "\xEF\xBB\xBF{\"ok\":true}", {}, "expected value"},
        {"empty body", "", {}, "EOF while parsing a value"},
        {"bare true", "true", {}, "invalid type: boolean `true`, expected struct Envelope"},
        {"bare null", "null", {}, "invalid type: null, expected struct Envelope"},
        {"bare text", R"("ok")", {}, "invalid type: string \"ok\", expected struct Envelope"},
        {"bare number", "200", {}, "invalid type: integer `200`, expected struct Envelope"},
        {"empty array", "[]", {}, "invalid length 0, expected struct Envelope with 3 elements"},
        {"array of one", "[true]", {}, "invalid length 1, expected struct Envelope with 3 elements"},
        {"array of two", R"([true,{"id":"42"}])", {}, "invalid length 2, expected struct Envelope with 3 elements"},
        {"array of four", R"([true,null,null,1])", {}, "trailing characters"},
        {"unknown key with malformed value", R"({"ok":true,"x":[1,}])"},
        {"comment", R"({"ok":true /* c */})"},
        {"trailing comma", R"({"ok":true,})"},
        {"single quotes", R"({'ok':true})"},
        {"text not UTF-8", "{\"ok\":false,\"error\":\"\xFF\"}"},
        {"key not UTF-8", "{\"ok\":true,\"\xC3\":1}"},
        {"cut short", R"({"ok":true,"data":{"id":"42")", {}, "EOF while parsing a value"},
    };
    // The lambda fixes the payload type, which the text alone cannot tell.
    check_reads(cases, [](const std::string& text) { return deserialize_envelope<Me>(text); });
}

// With a payload type that takes any JSON value, only null and a missing key count as absent,
// while false, 0 and {} are payloads. In the row that gives "a" twice the later value replaces the
// array, so the expected object holds just true; a repeated key of the envelope itself is refused
// instead.
TEST(EnvelopeRead, AnyValuePayload) {
    using Any = Envelope<nlohmann::json>;
    const std::vector<ReadCase<Any>> cases = {
        {"false is a payload", R"({"ok":true,"data":false})", Any{true, nlohmann::json(false), {}}},
        {"zero is a payload", R"({"ok":true,"data":0})", Any{true, nlohmann::json(0u), {}}},
        {"empty object is a payload", R"({"ok":true,"data":{}})", Any{true, nlohmann::json::object(), {}}},
        {"null is none", R"({"ok":true,"data":null})", Any{true, {}, {}}},
        {"nested value kept whole", R"({"ok":true,"data":{"a":[1,-2,1.5,"x",null],"a":true}})",
         Any{true, nlohmann::json{{"a", true}}, {}}},
        // The envelope is the first level: a payload of 126 levels makes 127 and reads, 127 makes 128.
        {"payload 126 levels deep", R"({"ok":true,"data":)" + nested(126) + "}",
         Any{true, nlohmann::json::parse(nested(126)), {}}},
        {"payload 127 levels deep", R"({"ok":true,"data":)" + nested(127) + "}", {}, "recursion limit exceeded"},
    };
    check_reads(cases, [](const std::string& text) { return deserialize_envelope<nlohmann::json>(text); });
}

// On the second line a space, the four characters of the quoted key, the colon and another space
// make seven, so the 1 stands in column 8.
TEST(EnvelopeRead, ErrorCarriesThePosition) {
    auto r = deserialize_envelope<Me>("{\n \"ok\": 1\n}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "invalid type: integer `1`, expected a boolean at line 2 column 8");
}

// Unlike in ReadCase, the error is compared even when empty, because a refusal may carry an empty
// message that must come through unchanged.
struct ReadReplyCase {
    std::string name;
    std::uint16_t status;
    std::string body;
    std::optional<Me> payload;  // none: must fail with `error`
    std::string error = {};
};

// The same text is expected for an HTML page, an empty body, a repeated key and invalid UTF-8, so
// a caller cannot tell these causes apart.
const std::string decode_failure = "ответ сервера: error decoding response body";

TEST(ReadEnvelopeReply, Table) {
    // One zero and then max_value_count more make one value above the limit in the array alone, so
    // the row does not depend on how the values around it are counted. The expected text spells
    // out 200000 and has to change together with the constant.
    std::string zeros = "0";
    for (std::size_t i = 0; i < json::max_value_count; ++i) zeros += ",0";
    // With ok false the message is passed on as it is, even empty, and only an absent one gives
    // way to the status text. Decoding comes first, though: a refusal with the payload {"id":"1"}
    // gives its message "x", but with {} the missing id makes the whole body undecodable and the
    // message is lost. Too many values has its own text, apart from the general decoding failure.
    const ReadReplyCase cases[] = {
        {"ok with payload", 200, R"({"ok":true,"data":{"id":"42","name":"Ann"}})", me42},
        {"error text beside a payload is ignored", 200, R"({"ok":true,"data":{"id":"42","name":"Ann"},"error":"x"})",
         me42},
        {"status does not decide success", 500, R"({"ok":true,"data":{"id":"42","name":"Ann"}})", me42},
        {"ok with data null", 200, R"({"ok":true,"data":null})", {}, "пустой ответ сервера"},
        {"ok without data", 200, R"({"ok":true})", {}, "пустой ответ сервера"},
        {"refused with message", 200, R"({"ok":false,"error":"Сессия истекла"})", {}, "Сессия истекла"},
        {"refused with empty message", 400, R"({"ok":false,"error":""})", {}, ""},
        {"refused with message and a payload", 200, R"({"ok":false,"error":"x","data":{"id":"1"}})", {}, "x"},
        {"refused without message", 403, R"({"ok":false})", {}, "ошибка сервера (HTTP 403 Forbidden)"},
        {"refused without message on 200", 200, R"({"ok":false,"data":null})", {}, "ошибка сервера (HTTP 200 OK)"},
        {"refused without message, unknown code",
         599,
         R"({"ok":false})",
         {},
         "ошибка сервера (HTTP 599 <unknown status code>)"},
        {"payload without required field hides the message",
         200,
         R"({"ok":false,"error":"x","data":{}})",
         {},
         decode_failure},
        {"HTML error page", 502, "<html><body>Bad Gateway</body></html>", {}, decode_failure},
        {"empty body", 200, "", {}, decode_failure},
        {"missing ok", 200, R"({"data":{"id":"42"}})", {}, decode_failure},
        {"ok given twice", 200, R"({"ok":false,"ok":true,"data":{"id":"42"}})", {}, decode_failure},
        {"second value after the envelope", 200, R"({"ok":true,"data":{"id":"42"}} {})", {}, decode_failure},
        {"byte-order mark", 200, "\xEF\xBB\xBF{\"ok\":true,\"data\":{\"id\":\"42\"}}", {}, decode_failure},
        {"invalid UTF-8 in a text", 200, "{\"ok\":true,\"data\":{\"id\":\"4\xFF\"}}", {}, decode_failure},
        {"more values than the reader takes",
         200,
         R"({"ok":true,"data":{"id":"42","x":[)" + zeros + "]}}",
         {},
         "ответ сервера: в JSON больше 200000 значений"},
    };
    // An ASSERT inside the loop ends the whole test, so the rows after it are not run; a failed
    // EXPECT lets them go on.
    for (const ReadReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Me> r = read_envelope_reply<Me>(c.status, c.body);
        if (c.payload) {
            ASSERT_TRUE(r.ok()) << r.error().display();
            EXPECT_EQ(*r, *c.payload);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(), c.error);
            // The reader's own wording never rides along, not even in the chain.
            EXPECT_EQ(r.error().source(), nullptr);
        }
    }
}

// The check is for presence, not for a true or non-empty value, so false and 0 succeed and null
// gives the same error as a missing payload.
TEST(ReadEnvelopeReply, AnyValuePayloadMustBePresent) {
    EXPECT_TRUE(read_envelope_reply<nlohmann::json>(200, R"({"ok":true,"data":false})").ok());
    EXPECT_TRUE(read_envelope_reply<nlohmann::json>(200, R"({"ok":true,"data":0})").ok());
    auto none = read_envelope_reply<nlohmann::json>(200, R"({"ok":true,"data":null})");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(), "пустой ответ сервера");
}

using Kind = SiteError::Kind;

// The expected error is a whole SiteError, so a row pins the kind as well as the text.
struct FetchReplyCase {
    std::string name;
    std::uint16_t status;
    std::string body;
    std::optional<Me> payload;  // none: must fail with `error`
    SiteError error = {};
};

// A refusal takes its kind from the status: 401 is unauthorised, 408, 425, 429, 503 and 599 are
// unavailable, while 200, 403 and 600 are other. Its text is the message, or "HTTP 403" without
// the reason phrase that read_envelope_reply adds. A body that cannot be read follows the same
// kinds for 401, 404 and 502, but on 200 and 204, where the status shows no failure, it becomes
// unavailable with a text of its own.
TEST(FetchEnvelopeReply, Table) {
    // The byte FF, which read_envelope_reply refuses, is replaced by the three bytes EF BF BD, so
    // the id becomes "4" and that character. The replacement does not extend to a byte-order mark,
    // which still makes the body unreadable.
    const FetchReplyCase cases[] = {
        {"ok with payload", 200, R"({"ok":true,"data":{"id":"42","name":"Ann"}})", me42},
        {"status 500 with payload is a success", 500, R"({"ok":true,"data":{"id":"42","name":"Ann"}})", me42},
        {"invalid UTF-8 becomes U+FFFD", 200, "{\"ok\":true,\"data\":{\"id\":\"4\xFF\"}}",
         Me{"4\xEF\xBF\xBD", {}, {}, {}}},
        {"ok with data null", 200, R"({"ok":true,"data":null})", {}, {Kind::unavailable, "пустой ответ сервера"}},
        {"ok without data", 200, R"({"ok":true})", {}, {Kind::unavailable, "пустой ответ сервера"}},
        {"refused without message, 403", 403, R"({"ok":false})", {}, {Kind::other, "HTTP 403"}},
        {"refused without message, 401", 401, R"({"ok":false})", {}, {Kind::unauthorised, "HTTP 401"}},
        {"refused with message, 401",
         401,
         R"({"ok":false,"error":"токен истёк"})",
         {},
         {Kind::unauthorised, "токен истёк"}},
        {"refused with empty message", 401, R"({"ok":false,"error":""})", {}, {Kind::unauthorised, ""}},
        {"refused on 200 is other", 200, R"({"ok":false,"error":"x"})", {}, {Kind::other, "x"}},
        {"refused on 408", 408, R"({"ok":false})", {}, {Kind::unavailable, "HTTP 408"}},
        {"refused on 425", 425, R"({"ok":false})", {}, {Kind::unavailable, "HTTP 425"}},
        {"refused on 429", 429, R"({"ok":false,"error":"slow down"})", {}, {Kind::unavailable, "slow down"}},
        {"refused on 503", 503, R"({"ok":false})", {}, {Kind::unavailable, "HTTP 503"}},
        {"refused on 599", 599, R"({"ok":false})", {}, {Kind::unavailable, "HTTP 599"}},
        {"refused on 600", 600, R"({"ok":false})", {}, {Kind::other, "HTTP 600"}},
        {"HTML page, 502", 502, "<html>Bad Gateway</html>", {}, {Kind::unavailable, "HTTP 502"}},
        {"HTML page, 404", 404, "<html>Not Found</html>", {}, {Kind::other, "HTTP 404"}},
        {"HTML page, 401", 401, "<html>Login</html>", {}, {Kind::unauthorised, "HTTP 401"}},
        {"HTML page, 200",
         200,
         "<html>Maintenance</html>",
         {},
         {Kind::unavailable, "ответ сервера не разобран (HTTP 200)"}},
        {"empty body, 204", 204, "", {}, {Kind::unavailable, "ответ сервера не разобран (HTTP 204)"}},
        {"byte-order mark, 200",
         200,
         "\xEF\xBB\xBF{\"ok\":true,\"data\":{\"id\":\"42\"}}",
         {},
         {Kind::unavailable, "ответ сервера не разобран (HTTP 200)"}},
        {"payload without required field",
         200,
         R"({"ok":true,"data":{"name":"Ann"}})",
         {},
         {Kind::unavailable, "ответ сервера не разобран (HTTP 200)"}},
    };
    // The payload decides which way a row is checked, so a row that expects success leaves its
    // error at the default and it is not looked at.
    for (const FetchReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SiteResult<Me> r = fetch_envelope_reply<Me>(c.status, c.body);
        if (c.payload) {
            ASSERT_TRUE(r.ok()) << r.error().display();
            EXPECT_EQ(*r, *c.payload);
        } else {
            ASSERT_FALSE(r.ok());
            // The comparison covers kind and text together; the display text is streamed to make a
            // mismatch readable.
            EXPECT_EQ(r.error(), c.error) << r.error().display();
        }
    }
}

// Two kinds put a prefix before the stored text and other shows it alone. The rows above therefore
// hold texts without a prefix, and adding one there would show it twice.
TEST(SiteError, DisplayTextsByKind) {
    EXPECT_EQ((SiteError{Kind::unavailable, "x"}).display(), "сайт недоступен: x");
    EXPECT_EQ((SiteError{Kind::unauthorised, "HTTP 401"}).display(), "не авторизован: HTTP 401");
    EXPECT_EQ((SiteError{Kind::other, "HTTP 403"}).display(), "HTTP 403");
}

// A code without a phrase, even 0, must still give a text, since read_envelope_reply puts it into
// its own error, as the row for status 599 shows.
TEST(HttpStatus, CodeWithReasonPhrase) {
    EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
    EXPECT_EQ(status_with_reason(200), "200 OK");
    EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
    EXPECT_EQ(status_with_reason(502), "502 Bad Gateway");
    EXPECT_EQ(status_with_reason(299), "299 <unknown status code>");
    EXPECT_EQ(status_with_reason(0), "0 <unknown status code>");
}

}  // namespace
}  // namespace vy
