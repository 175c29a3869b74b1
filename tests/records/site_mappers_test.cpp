/*
 * Checks the code that turns the site's JSON into records and writes records back out as JSON
 * text. The readers take values that are already parsed, so a case's text passes through
 * elements() first, and the result is compared with whole expected records. Reading is lenient: a
 * value of the wrong kind leaves a fallback in its field instead of failing the read. Status and
 * account readers keep a place for an unusable value, while the patch note reader drops an item
 * without a usable title. The writers have their own table, because they use snake_case keys that
 * the readers do not take from the site.
 */
#include "records/site_mappers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vy {
namespace {

// The elements of a JSON array text, as the callers pass them.
nlohmann::json::array_t elements(const std::string& array_text) {
    // Malformed text makes parse throw, and a top-level value that is not an array makes get
    // throw, so a mistyped case ends in an exception, not in a misleading mismatch.
    return nlohmann::json::parse(array_text).get<nlohmann::json::array_t>();
}

// Adds the array brackets, so a case states just one value. at(0) throws if the reader returned no
// record, where [0] would be undefined.
ServerStatus one_status(const std::string& element) {
    return read_server_statuses(elements("[" + element + "]")).at(0);
}

// The offline count is taken from offline, then tradersOffline, then traders, and traders_offline
// falls back to traders as well. With tradersOffline 7 and traders 9 both come out as 7; with
// tradersOffline -1 and traders 2 both come out as 2. Counts must be written as plain whole
// numbers, so 12.0 and 1e3 read as 0. A count above 32 bits keeps its low half: 4294967297 is 2^32
// + 1 and reads as 1.
TEST(ServerStatusMapper, Table) {
    const struct {
        std::string name;
        std::string element;
        // An expected {} is a record of defaults, so such a case also shows that no other field
        // picked up a value.
        ServerStatus expected;
    } cases[] = {
        // id, name, online, players, offline, traders, traders_live, traders_offline, max, started_at
        {"all keys",
         R"({"id":"s1","name":"Vell","online":true,"players":120,"offline":4,"traders":9,"tradersLive":3,)"
         R"("tradersOffline":7,"max":3000,"startedAt":1700000000})",
         {"s1", "Vell", true, 120, 4, 9, 3, 7, 3000, 1700000000}},
        {"not an object", "5", {}},
        {"null", "null", {}},
        {"array", R"(["id","s1"])", {}},
        {"players keep the low 32 bits", R"({"players":4294967297})", {"", "", false, 1, 0, 0, 0, 0, 0, 0}},
        {"exactly 2^32 reads 0", R"({"players":4294967296})", {}},
        {"negative", R"({"players":-5})", {}},
        {"whole with fraction", R"({"players":12.0})", {}},
        {"exponent", R"({"players":1e3})", {}},
        {"digits as text", R"({"players":"12"})", {}},
        {"beyond u64", R"({"players":18446744073709551616})", {}},
        {"wrong kinds fall back", R"({"id":5,"name":null,"online":"yes"})", {}},
        {"offline falls back to tradersOffline",
         R"({"tradersOffline":7,"traders":9})",
         {"", "", false, 0, 7, 9, 0, 7, 0, 0}},
        {"null offline and no tradersOffline fall back to traders",
         R"({"offline":null,"traders":9})",
         {"", "", false, 0, 9, 9, 0, 9, 0, 0}},
        {"unacceptable tradersOffline is passed over",
         R"({"tradersOffline":-1,"traders":2})",
         {"", "", false, 0, 2, 2, 0, 2, 0, 0}},
        {"snake_case site keys are not read", R"({"traders_live":3,"traders_offline":4,"started_at":5})", {}},
        {"startedAt beyond 32 bits kept whole",
         R"({"startedAt":1099511627776})",
         {"", "", false, 0, 0, 0, 0, 0, 0, 1099511627776}},
        {"startedAt with fraction", R"({"startedAt":42.5})", {}},
        {"keys are case-sensitive", R"({"Players":3,"ID":"x"})", {}},
        {"a repeated key holds its last value", R"({"players":1,"players":2})", {"", "", false, 2, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(one_status(c.element), c.expected);
    }
}

// A value that is not an object still yields a record, so result and input share their indexes:
// the 7 in the middle becomes a default record at index 1.
TEST(ServerStatusMapper, OneRecordPerValueInOrder) {
    const auto list = read_server_statuses(elements(R"([{"id":"a"},7,{"id":"c"}])"));
    // Stops the test here on a wrong size, since the indexing below would run past the end.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "a");
    EXPECT_EQ(list[1].id, "");
    EXPECT_EQ(list[2].id, "c");
    EXPECT_TRUE(read_server_statuses({}).empty());
    // A tree built in memory reads like a parsed one.
    const nlohmann::json built = {{"players", 5}, {"offline", 0}, {"traders", 9}};
    // Views the single value as a span of one. The parser stores 5 as an unsigned number but the
    // int literal is stored as a signed one, so the reader has to accept both.
    const auto from_built = read_server_statuses(std::span(&built, 1));
    EXPECT_EQ(from_built[0].players, 5u);
    // A zero that is present counts as a value: offline stays 0 and does not fall back to the 9
    // traders.
    EXPECT_EQ(from_built[0].offline, 0u);
}

// The title decides whether an item survives: missing, of another kind or blank after trimming, it
// drops the item. A body that trims to nothing becomes absent, not empty. Day and category keep
// their white space and read as "" when missing.
TEST(PatchNoteMapper, Table) {
    const struct {
        std::string name;
        std::string items;
        std::vector<PatchNote> expected;
    } cases[] = {
        {"full item",
         R"([{"day":"2024-05-01","category":"fix","title":"Fix","body":"Text"}])",
         {{"2024-05-01", "fix", "Fix", "Text"}}},
        {"title and body trimmed, day and category not",
         R"([{"day":" 1 ","category":"\tc ","title":"  Fix  ","body":"\n body \u3000"}])",
         {{" 1 ", "\tc ", "Fix", "body"}}},
        {"Unicode white space around the title",
         "[{\"title\":\"\xC2\xA0\xE2\x80\x83T\xE2\x80\xA8\"}]",
         {{"", "", "T", std::nullopt}}},
        {"white space inside kept", R"([{"title":" a  b "}])", {{"", "", "a  b", std::nullopt}}},
        {"body of line breaks only is absent", R"([{"title":"T","body":"\r\n\n"}])", {{"", "", "T", std::nullopt}}},
        {"body of wrong kind is absent", R"([{"title":"T","body":5}])", {{"", "", "T", std::nullopt}}},
        {"unusable titles dropped",
         R"([{"title":"   "},{"body":"b"},{"title":5},{"title":null},3,"x",{"title":"Kept"}])",
         {{"", "", "Kept", std::nullopt}}},
        {"no day or category", R"([{"title":"T"}])", {{"", "", "T", std::nullopt}}},
        {"order kept", R"([{"title":"b"},{"title":"a"}])", {{"", "", "b", std::nullopt}, {"", "", "a", std::nullopt}}},
        {"empty", "[]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_patch_notes(elements(c.items)), c.expected);
    }
}

// The position is both input and output. From 0 the call skips the blank title, returns A from
// index 1 and leaves 2; the next skips the 7, returns B from index 3 and leaves 4.
TEST(PatchNoteMapper, NextNoteMovesPastItsValue) {
    const auto items = elements(R"([{"title":" "},{"title":"A"},7,{"title":"B"},{}])");
    std::size_t position = 0;
    auto first = next_patch_note(items, position);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "A");
    EXPECT_EQ(position, 2u);
    auto second = next_patch_note(items, position);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title, "B");
    EXPECT_EQ(position, 4u);
    // The last {} has no title, yet it is consumed: the call returns nothing and moves the
    // position to 5, the end.
    EXPECT_FALSE(next_patch_note(items, position));
    EXPECT_EQ(position, 5u);
    // Calling again at the end is allowed and still returns nothing, so a loop can stop on the
    // first empty result.
    EXPECT_FALSE(next_patch_note(items, position));
}

// Nothing is dropped here: a bad account or character becomes a record of defaults in its place,
// and characters that are not an array give an empty list. Flags need JSON booleans, so 1 and
// "true" read as false, and the class comes from className, not from the class_name our writer
// uses.
TEST(AccountOverviewMapper, Table) {
    const struct {
        std::string name;
        std::string accounts;
        std::vector<AccountOverview> expected;
    } cases[] = {
        {"account with characters",
         R"([{"login":"hero","characters":[{"name":"Ари","level":80,"className":"Mage","online":true,"noble":false},)"
         R"({"name":"B","level":4294967297,"className":"x","online":false,"noble":true}]}])",
         {{"hero", {{"Ари", 80, "Mage", true, false}, {"B", 1, "x", false, true}}}}},
        {"not an object", "[7]", {{"", {}}}},
        {"characters as object", R"([{"login":"a","characters":{"name":"x"}}])", {{"a", {}}}},
        {"character not an object is kept with fallbacks",
         R"([{"login":"a","characters":[1,null]}])",
         {{"a", {{}, {}}}}},
        {"level with fraction, class under our key ignored",
         R"([{"characters":[{"level":80.0,"class_name":"Mage","online":1,"noble":"true"}]}])",
         {{"", {{}}}}},
        {"order kept", R"([{"login":"b"},{"login":"a"}])", {{"b", {}}, {"a", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_account_overviews(elements(c.accounts)), c.expected);
    }
}

// The texts are compared exactly, so key order, escaping and the absence of spaces are part of the
// check.
TEST(SiteMapperWriters, Table) {
    auto status = [](const ServerStatus& s) {
        std::string out;
        serialize_server_status(out, s);
        return out;
    };
    auto note = [](const PatchNote& n) {
        // Starts with a character already in the string, so a writer that replaced its output
        // instead of appending would lose the "<".
        std::string out = "<";
        serialize_patch_note(out, n);
        return out;
    };
    auto character = [](const Character& c) {
        std::string out;
        serialize_character(out, c);
        return out;
    };
    auto account = [](const AccountOverview& a) {
        std::string out;
        serialize_account_overview(out, a);
        return out;
    };
    const struct {
        std::string name;
        // Filled while the table is built, so the writers have already run when the loop starts
        // comparing.
        std::string written;
        std::string expected;
    } cases[] = {
        {"server status", status({"s1", "Вэлл", true, 1, 2, 3, 4, 5, 6, 1099511627776}),
         R"({"id":"s1","name":"Вэлл","online":true,"players":1,"offline":2,"traders":3,"traders_live":4,)"
         R"("traders_offline":5,"max":6,"started_at":1099511627776})"},
        {"patch note appends, body null", note({"d", "c", "Fix \"quoted\"\n", std::nullopt}),
         R"(<{"day":"d","category":"c","title":"Fix \"quoted\"\n","body":null})"},
        {"patch note with body", note({"", "", "T", "b\\"}), R"(<{"day":"","category":"","title":"T","body":"b\\"})"},
        {"character", character({"A", 80, "Mage", false, true}),
         R"({"name":"A","level":80,"class_name":"Mage","online":false,"noble":true})"},
        {"account", account({"hero", {{"A", 1, "", true, false}, {}}}),
         R"({"login":"hero","characters":[{"name":"A","level":1,"class_name":"","online":true,"noble":false},)"
         R"({"name":"","level":0,"class_name":"","online":false,"noble":false}]})"},
        {"account without characters", account({"a", {}}), R"({"login":"a","characters":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

}  // namespace
}  // namespace vy
