/*
 * Checks the strict reading of the site's answers into typed payloads, and the writing of State. A
 * table pairs a JSON text with the expected value or with the expected error message, and
 * check_reads runs it against a reader: read<T> for most payloads, a named deserialize function
 * for Limits, NonceData and State. A record may come as an object or as an array of its fields in
 * order. Unknown keys are skipped, but a missing required field, a wrong kind or a number out of
 * range fails the whole payload.
 */
#include "records/site_payloads.h"

#include <gtest/gtest.h>

#include "read_table.h"

namespace vy {
namespace {

using testing::check_reads;
using testing::read_payload;
using testing::ReadCase;

// Gives each payload type a reader that can be named as read<T> and handed to check_reads as an
// argument.
template <class T>
Result<T> read(const std::string& text) {
    return read_payload<T>(text);
}

// The lifetime must be spelled as a whole number: 6e2 equals 600 but counts as floating point and
// is refused, as is "600" in quotes. When several fields are missing, the error names the first in
// declaration order: with code and expires_in given, that is secret, not verify_url.
TEST(StartDataRead, Table) {
    // Expected from both the object and the array case, which ties the array positions to the
    // order code, secret, verify_url, expires_in.
    const StartData s{"ABCD-1234", "sec", "https://site.example/activate", 600};
    const std::vector<ReadCase<StartData>> cases = {
        {"object",
         R"({"code":"ABCD-1234","secret":"sec","verify_url":"https://site.example/activate","expires_in":600})", s},
        {"array", R"(["ABCD-1234","sec","https://site.example/activate",600])", s},
        {"fraction",
         R"({"code":"c","secret":"s","verify_url":"u","expires_in":600.5})",
         {},
         "invalid type: floating point `600.5`, expected u64"},
        {"negative",
         R"({"code":"c","secret":"s","verify_url":"u","expires_in":-1})",
         {},
         "invalid value: integer `-1`, expected u64"},
        {"exponent",
         R"({"code":"c","secret":"s","verify_url":"u","expires_in":6e2})",
         {},
         "invalid type: floating point `600.0`, expected u64"},
        {"number as text",
         R"({"code":"c","secret":"s","verify_url":"u","expires_in":"600"})",
         {},
         "invalid type: string \"600\", expected u64"},
        {"first missing field in table order", R"({"expires_in":1,"code":"c"})", {}, "missing field `secret`"},
        {"short array", R"(["c","s","u"])", {}, "invalid length 3, expected struct StartData with 4 elements"},
    };
    check_reads(cases, read<StartData>);
}

// The token is optional, so a missing key and a null both read as no token. The array form is
// stricter: its position must be present, if only as null. A repeated key is detected by the key
// and not by its value, so a null followed by "t" is still a duplicate.
TEST(PollDataRead, Table) {
    const std::vector<ReadCase<PollData>> cases = {
        {"no token key", R"({"status":"pending"})", PollData{"pending", {}}},
        {"token null", R"({"status":"approved","token":null})", PollData{"approved", {}}},
        {"token", R"({"status":"approved","token":"t0k"})", PollData{"approved", "t0k"}},
        {"array with null token", R"(["approved",null])", PollData{"approved", {}}},
        {"token without status", R"({"token":"t"})", {}, "missing field `status`"},
        {"array leaves the optional position off",
         R"(["approved"])",
         {},
         "invalid length 1, expected struct PollData with 2 elements"},
        {"token given twice after null", R"({"status":"a","token":null,"token":"t"})", {}, "duplicate field `token`"},
        {"bare text", R"("approved")", {}, "invalid type: string \"approved\", expected struct PollData"},
    };
    check_reads(cases, read<PollData>);
}

// Numbers outside a field's range are refused, not wrapped. The counts end at 4294967295, so
// 4294967296 fails, and the ticket is signed and ends at 9223372036854775807. The key ticket_id is
// skipped as unknown, which is why the error speaks of a missing ticketId.
TEST(ReportDataRead, Table) {
    // INT64_MIN is used for the smallest ticket because C++ reads -9223372036854775808 as a minus
    // applied to a literal too large for a signed 64-bit integer.
    const std::vector<ReadCase<ReportData>> cases = {
        {"site key", R"({"ticketId":-5,"attached":0,"rejected":0})", ReportData{-5, 0, 0}},
        {"largest values", R"({"ticketId":9223372036854775807,"attached":4294967295,"rejected":1})",
         ReportData{9223372036854775807, 4294967295u, 1}},
        {"smallest ticket", R"({"ticketId":-9223372036854775808,"attached":0,"rejected":0})",
         ReportData{INT64_MIN, 0, 0}},
        {"our key is unknown to the site form",
         R"({"ticket_id":7,"attached":1,"rejected":0})",
         {},
         "missing field `ticketId`"},
        {"attached beyond u32",
         R"({"ticketId":1,"attached":4294967296,"rejected":0})",
         {},
         "invalid value: integer `4294967296`, expected u32"},
        {"rejected negative",
         R"({"ticketId":1,"attached":0,"rejected":-1})",
         {},
         "invalid value: integer `-1`, expected u32"},
        {"ticket beyond i64",
         R"({"ticketId":9223372036854775808,"attached":0,"rejected":0})",
         {},
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"whole ticket with fraction",
         R"({"ticketId":7.0,"attached":0,"rejected":0})",
         {},
         "invalid type: floating point `7.0`, expected i64"},
    };
    check_reads(cases, read<ReportData>);
}

// Only tickets is required. The other two fields may be left out, also from the end of the array
// form, but an explicit null is refused because they are defaulted, not optional. Inside tickets a
// repeated login is no error and the later ticket wins. The rejected list keeps repeats, so "x"
// appears twice.
TEST(LoginTicketsDataRead, Table) {
    const std::vector<ReadCase<LoginTicketsData>> cases = {
        {"tickets only", R"({"tickets":{}})", LoginTicketsData{}},
        {"all three", R"({"tickets":{"b":"T-1","a":"T-2"},"rejected":["x","x"],"times":{"a":5,"b":-3}})",
         LoginTicketsData{{{"a", "T-2"}, {"b", "T-1"}}, {"x", "x"}, {{"a", 5}, {"b", -3}}}},
        {"a repeated login keeps the later ticket", R"({"tickets":{"a":"T-1","a":"T-2"}})",
         LoginTicketsData{{{"a", "T-2"}}, {}, {}}},
        {"array leaves the defaulted fields off", R"([{"a":"T-1"}])", LoginTicketsData{{{"a", "T-1"}}, {}, {}}},
        {"rejected null", R"({"tickets":{},"rejected":null})", {}, "invalid type: null, expected a sequence"},
        {"times with fraction",
         R"({"tickets":{},"times":{"a":1.5}})",
         {},
         "invalid type: floating point `1.5`, expected i64"},
        {"ticket not a text", R"({"tickets":{"a":1}})", {}, "invalid type: integer `1`, expected a string"},
        {"no tickets", R"({})", {}, "missing field `tickets`"},
        {"empty array", R"([])", {}, "invalid length 0, expected struct LoginTicketsData with 3 elements"},
    };
    check_reads(cases, read<LoginTicketsData>);
}

// Object and array forms can be mixed at any depth shown here: in [[["a"],{"login":"b"}]] the
// outer array is AccountsData, the next is its accounts list and ["a"] is one GameAccount. There
// is no partial result: one account without a login fails the list, although the account before it
// was good.
TEST(AccountsDataRead, Table) {
    const std::vector<ReadCase<AccountsData>> cases = {
        {"order kept, unknown key skipped", R"({"accounts":[{"login":"a"},{"login":"b","main":true}]})",
         AccountsData{{{"a"}, {"b"}}}},
        {"array forms nest", R"([[["a"],{"login":"b"}]])", AccountsData{{{"a"}, {"b"}}}},
        {"empty list", R"({"accounts":[]})", AccountsData{}},
        {"one bad account fails all", R"({"accounts":[{"login":"a"},{}]})", {}, "missing field `login`"},
        {"accounts null", R"({"accounts":null})", {}, "invalid type: null, expected a sequence"},
        {"account not a record",
         R"({"accounts":["a"]})",
         {},
         "invalid type: string \"a\", expected struct GameAccount"},
    };
    check_reads(cases, read<AccountsData>);
}

// Object keys may come in any order, while the array form is fixed as id, name, email, image. Only
// the id is required, and a number is not converted to text for it.
TEST(MeRead, Table) {
    const std::vector<ReadCase<Me>> cases = {
        {"only id", R"({"id":"42"})", Me{"42", {}, {}, {}}},
        {"everything", R"({"image":"https://i/x.png","email":"a@b","name":"Аня","id":"42"})",
         Me{"42", "Аня", "a@b", "https://i/x.png"}},
        {"array with nulls", R"(["42",null,null,null])", Me{"42", {}, {}, {}}},
        {"id as number", R"({"id":42})", {}, "invalid type: integer `42`, expected a string"},
        {"name twice", R"({"id":"42","name":"a","name":"b"})", {}, "duplicate field `name`"},
        {"name twice after null", R"({"id":"42","name":null,"name":"b"})", {}, "duplicate field `name`"},
        {"short array", R"(["42","n"])", {}, "invalid length 2, expected struct Me with 4 elements"},
    };
    check_reads(cases, read<Me>);
}

// The two wrong array lengths fail differently. Too few elements give an invalid length, while a
// fifth element is met after the four fields have been read and is reported as trailing
// characters.
TEST(RemoteDeviceRead, Table) {
    const std::vector<ReadCase<RemoteDevice>> cases = {
        {"object", R"({"key_class":"soft"})", RemoteDevice{"soft", {}, {}, {}}},
        {"array with nulls", R"(["tpm",null,null,null])", RemoteDevice{"tpm", {}, {}, {}}},
        {"array with values", R"(["tpm","B",null,"2024"])", RemoteDevice{"tpm", "B", {}, "2024"}},
        {"array of one", R"(["tpm"])", {}, "invalid length 1, expected struct RemoteDevice with 4 elements"},
        {"array of five", R"(["tpm",null,null,null,null])", {}, "trailing characters"},
    };
    check_reads(cases, read<RemoteDevice>);
}

// Payloads with one or two fields, each with at least one text that reads and one that does not. A
// table has a single payload type, hence a separate one for each.
TEST(SmallPayloadsRead, Table) {
    const std::vector<ReadCase<RefreshData>> cases_refreshdata = {
        {"object", R"({"access":"a","expires_in":900})", RefreshData{"a", 900}},
        {"no lifetime", R"({"access":"a"})", {}, "missing field `expires_in`"}};
    check_reads(cases_refreshdata, read<RefreshData>);
    const std::vector<ReadCase<AttestStart>> cases_atteststart = {
        {"object", R"({"nonce":"n","activation":"QUJD"})", AttestStart{"n", "QUJD"}},
        {"no blob", R"({"nonce":"n"})", {}, "missing field `activation`"}};
    check_reads(cases_atteststart, read<AttestStart>);
    // The vendor may be missing, but hw_class is a required text, so null is an error there and
    // does not read as empty.
    const std::vector<ReadCase<AttestDone>> cases_attestdone = {
        {"no vendor", R"({"hw_class":"B"})", AttestDone{"B", {}}},
        {"vendor", R"(["B","Acme"])", AttestDone{"B", "Acme"}},
        {"class null", R"({"hw_class":null})", {}, "invalid type: null, expected a string"}};
    check_reads(cases_attestdone, read<AttestDone>);
    const std::vector<ReadCase<LaunchPassData>> cases_launchpassdata = {
        {"object", R"({"pass":"P"})", LaunchPassData{"P"}},
        {"bare text", R"("P")", {}, "invalid type: string \"P\", expected struct LaunchPassData"}};
    check_reads(cases_launchpassdata, read<LaunchPassData>);
    // The locale may be missing from an object, yet an empty array is refused: the optional field
    // still needs its position in the array form.
    const std::vector<ReadCase<LocaleData>> cases_localedata = {
        {"empty object", R"({})", LocaleData{}},
        {"locale", R"({"locale":"uk"})", LocaleData{"uk"}},
        {"empty array", R"([])", {}, "invalid length 0, expected struct LocaleData with 1 element"}};
    check_reads(cases_localedata, read<LocaleData>);
    const std::vector<ReadCase<Created>> cases_created = {{"object", R"({"login":"hero"})", Created{"hero"}},
                                                          {"empty", R"({})", {}, "missing field `login`"}};
    check_reads(cases_created, read<Created>);
    const std::vector<ReadCase<Claimed>> cases_claimed = {{"object", R"({"login":"hero"})", Claimed{"hero"}},
                                                          {"number", R"({"login":1})"}};
    check_reads(cases_claimed, read<Claimed>);
    // Keys are compared with case, so "Token" is an unknown key that is skipped, and the error is
    // about the missing "token".
    const std::vector<ReadCase<TokenData>> cases_tokendata = {
        {"object", R"({"token":"T-0123456789abcd"})", TokenData{"T-0123456789abcd"}},
        {"wrong key", R"({"Token":"t"})", {}, "missing field `token`"}};
    check_reads(cases_tokendata, read<TokenData>);
}

// The limits are read from the bare body. In the enveloped case ok and data are skipped as unknown
// keys and the max_clients inside data is not searched for, so the field counts as missing. White
// space may follow the value, but a second value may not.
TEST(LimitsRead, Table) {
    const std::vector<ReadCase<Limits>> cases = {
        {"unknown key skipped", R"({"max_clients":3,"ok":true})", Limits{3}},
        {"line feed after", "{\"max_clients\":3}\n", Limits{3}},
        {"enveloped", R"({"ok":true,"data":{"max_clients":3}})", {}, "missing field `max_clients`"},
        {"empty body", "", {}, "EOF while parsing a value"},
        {"second value", R"({"max_clients":3} {"max_clients":4})", {}, "trailing characters"},
        {"negative", R"({"max_clients":-1})", {}, "invalid value: integer `-1`, expected u64"},
        {"not JSON", "<html>", {}},
    };
    check_reads(cases, deserialize_limits);
}

// A skipped value must still be well-formed JSON: the deep one under x is passed over, while [1,]
// fails the read even though nothing uses x.
TEST(NonceDataRead, Table) {
    const std::vector<ReadCase<NonceData>> cases = {
        {"object", R"({"nonce":"abc"})", NonceData{"abc"}},
        {"key case matters", R"({"Nonce":"x"})", {}, "missing field `nonce`"},
        {"unknown deep value skipped", R"({"x":{"a":[[{"b":[1,2,{"c":null}]}]]},"nonce":"n"})", NonceData{"n"}},
        {"unknown malformed value", R"({"x":{"a":[1,]},"nonce":"n"})"},
        {"trailing garbage", R"({"nonce":"n"},)", {}, "trailing characters"},
    };
    check_reads(cases, deserialize_nonce_data);
}

// Both fields have defaults, so {} and [] each give an empty State. The lists behave as sets:
// ["b","a","b"] compares equal to a and b. Missing is fine, but null or an element that is not a
// text is an error.
TEST(StateRead, Table) {
    const std::vector<ReadCase<State>> cases = {
        {"empty object", R"({})", State{}},
        {"empty array", R"([])", State{}},
        {"duplicates kept once", R"({"added":["b","a","b"]})", State{{"a", "b"}, {}}},
        {"array form", R"([["x"],["y","z"]])", State{{"x"}, {"y", "z"}}},
        {"other keys ignored", R"({"offered":["o"],"version":2})", State{{}, {"o"}}},
        {"offered null", R"({"offered":null})", {}, "invalid type: null, expected a sequence"},
        {"element not a text", R"({"added":[1]})", {}, "invalid type: integer `1`, expected a string"},
        {"not JSON", "added=a", {}},
    };
    check_reads(cases, deserialize_state);
}

// The written form is fixed to the character: two-space indent, sorted elements whatever order
// they were given in (b, a becomes a, b), an empty list as [], letters outside ASCII unescaped and
// no line feed at the end.
TEST(StateWrite, Table) {
    const struct {
        State state;
        std::string text;
    } cases[] = {
        {State{}, "{\n  \"added\": [],\n  \"offered\": []\n}"},
        {State{{"b", "a"}, {"Ж"}},
         "{\n  \"added\": [\n    \"a\",\n    \"b\"\n  ],\n  \"offered\": [\n    \"Ж\"\n  ]\n}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialize_state(c.state), c.text);
        // Reads the written text back, so a change to the writer that the reader cannot follow
        // fails here.
        auto back = deserialize_state(c.text);
        // Must hold before the result is dereferenced below, since a failed read has no State to
        // compare.
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, c.state);
    }
}

}  // namespace
}  // namespace vy
