/*
 * Pins how a launcher configuration is read from JSON text or from an already parsed value, and
 * how it is written back. Most reading tests put extra members after a shared set of required
 * keys, then compare either the fields or the error text, with its position cut off where the
 * place is not the point. The writing tests compare exact text, so member order, escaping and
 * indentation are all part of the contract, and then read both forms back to the same record.
 */
#include "records/launcher_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vy {
namespace {

// The six members that have no default, kept as a bare list without braces or a final comma so
// that object_with can close it or add to it. The first literal ends with the comma that joins it
// to the second.
const std::string required_keys =
    R"("install_dir":"C:/Games/VyCindrel","manifest_url":"https://cdn.example/m.json",)"
    R"("api_base":"https://site.example","server_host":"game.example","server_port":2106,"concurrency":8)";

// Extra must be a member list without outer braces. An empty one adds no comma, since a comma
// before the closing brace would be a syntax error. Because extra goes last, a key in it that
// repeats a required one is the second occurrence.
std::string object_with(const std::string& extra) {
    return "{" + required_keys + (extra.empty() ? "" : "," + extra) + "}";
}

// The reader's text without its " at line L column C" suffix.
std::string without_position(const std::string& text) {
    // The cut is made at the first match, and a text without a position comes back whole.
    const auto at = text.find(" at line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

}  // namespace

// The ten members left out here must take these values; the array test below with six elements
// relies on the same defaults.
TEST(LauncherConfigRead, OnlyRequiredKeysGiveTheDefaults) {
    auto r = deserialize_launcher_config(object_with(""));
    ASSERT_TRUE(r.ok()) << r.error().display();
    const LauncherConfig& c = *r;
    EXPECT_EQ(c.install_dir, "C:/Games/VyCindrel");
    EXPECT_EQ(c.server_port, 2106);
    EXPECT_EQ(c.concurrency, 8u);
    EXPECT_FALSE(c.performance);
    EXPECT_EQ(c.language, "en");
    EXPECT_EQ(c.max_clients, 3u);
    EXPECT_FALSE(c.defender_excluded);
    EXPECT_TRUE(c.reshade);
    // 2.0 has an exact float form, so plain equality is enough.
    EXPECT_EQ(c.sharpen, 2.0f);
    EXPECT_FALSE(c.local_client);
    EXPECT_FALSE(c.zbt_layer_migrated);
    EXPECT_EQ(c.client, "110");
    EXPECT_TRUE(c.other_clients.empty());
}

// Each row pins which rule wins as well as the wording. Rows built with object_with already
// satisfy the required keys, so the added part is the sole cause of the failure; rows written out
// in full mostly break a required key or the outer shape.
TEST(LauncherConfigRead, RefusalsTable) {
    struct Case {
        std::string name, text, error;
    };
    // 200 balanced arrays, so the depth is the only fault. The row puts them under an unknown key,
    // which shows that skipped values count against the limit too.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // The first missing field row lacks both api_base and server_port, and api_base is reported
    // because it is declared earlier. An array of 16 elements is full, so a 17th gives "trailing
    // characters", while five stop one short of the required six. 1e39 is above the largest float,
    // about 3.4e38. Faults are reported in text order: the integer 5 is refused before the bad
    // comma after it is reached, and a missing comma is hit before the type of the next value
    // matters.
    const Case cases[] = {
        {"null is not a default", object_with(R"("reshade":null)"), "invalid type: null, expected a boolean"},
        {"first missing required field in declaration order",
         R"({"install_dir":"a","manifest_url":"b","server_host":"h","concurrency":1})", "missing field `api_base`"},
        {"port with fraction",
         R"({"install_dir":"a","manifest_url":"b","api_base":"c","server_host":"h","server_port":2106.0,"concurrency":1})",
         "invalid type: floating point `2106.0`, expected u16"},
        {"port above u16",
         R"({"install_dir":"a","manifest_url":"b","api_base":"c","server_host":"h","server_port":70000,"concurrency":1})",
         "invalid value: integer `70000`, expected u16"},
        {"negative concurrency",
         R"({"install_dir":"a","manifest_url":"b","api_base":"c","server_host":"h","server_port":1,"concurrency":-1})",
         "invalid value: integer `-1`, expected u64"},
        {"concurrency with exponent",
         R"({"install_dir":"a","manifest_url":"b","api_base":"c","server_host":"h","server_port":1,"concurrency":1e2})",
         "invalid type: floating point `100.0`, expected u64"},
        {"number as text", object_with(R"("max_clients":"3")"), "invalid type: string \"3\", expected u64"},
        {"repeated key", object_with(R"("client":"110","client":"311")"), "duplicate field `client`"},
        {"repeated optional key after null", object_with(R"("language":"ru","language":null)"),
         "duplicate field `language`"},
        {"key case matters", R"({"Install_dir":"a","manifest_url":"b","api_base":"c","server_host":"h","server_port":1,"concurrency":1})",
         "missing field `install_dir`"},
        {"byte-order mark", "\xEF\xBB\xBF" + object_with(""), "expected value"},
        {"characters after the value", object_with("") + " x", "trailing characters"},
        {"second value", object_with("") + object_with(""), "trailing characters"},
        {"array of five", R"(["a","b","c","h",1])", "invalid length 5, expected struct LauncherConfig with 16 elements"},
        {"array too long in text",
         R"(["a","b","c","h",1,2,false,"en",3,false,true,2.0,false,false,"110",{},"extra"])", "trailing characters"},
        {"array element of wrong type", R"(["a","b","c","h",1,2,"yes"])", "invalid type: string \"yes\", expected a boolean"},
        {"not a record", R"("config")", "invalid type: string \"config\", expected struct LauncherConfig"},
        {"sharpen beyond float range", object_with(R"("sharpen":1e39)"),
         "invalid value: floating point `1e39`, expected a finite f32"},
        {"sharpen as text", object_with(R"("sharpen":"2")"), "invalid type: string \"2\", expected f32"},
        {"slot of wrong type", object_with(R"("other_clients":{"311":5})"),
         "invalid type: integer `5`, expected struct ClientSlot"},
        {"slot array too short", object_with(R"("other_clients":{"311":["d"]})"),
         "invalid length 1, expected struct ClientSlot with 3 elements"},
        {"slot missing manifest", object_with(R"("other_clients":{"311":{"install_dir":"d"}})"),
         "missing field `manifest_url`"},
        {"clients as array", object_with(R"("other_clients":[])"), "invalid type: sequence, expected a map"},
        {"wrong type comes before a later syntax error",
         R"({"install_dir":5,"manifest_url":"b",})", "invalid type: integer `5`, expected a string"},
        {"syntax error comes before a later wrong type", R"({"install_dir":"a" "manifest_url":5})",
         "syntax error while parsing object - unexpected string literal; expected '}'"},
        {"unknown key with malformed value", object_with(R"("extra":{"a":[1,}])"),
         "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        {"too deep", object_with(R"("extra":)" + deep), "recursion limit exceeded"},
        {"empty text", "", "EOF while parsing a value"},
        {"cut short", R"({"install_dir":"a",)", "EOF while parsing a value"},
    };
    // The ASSERT ends the whole test at the first accepted row, because error() is read right
    // after it. The last check is needed since without_position returns a text with no position
    // unchanged, so the comparison alone would not notice that the position is gone.
    for (const Case& c : cases) {
        auto r = deserialize_launcher_config(c.text);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(without_position(r.error().display()), c.error) << c.name;
        EXPECT_NE(r.error().display().find(" at line "), std::string::npos) << c.name;
    }
}

// Lines and columns count from 1. On the second line two spaces, the 13 characters of the quoted
// key, the colon and a space make 17, so the value 5 stands in column 18.
TEST(LauncherConfigRead, ErrorPositionsPointAtTheFault) {
    auto r = deserialize_launcher_config("{\n  \"install_dir\": 5\n}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "invalid type: integer `5`, expected a string at line 2 column 18");
    // A missing field is known only when the object closes, so the position is that of the closing
    // brace, column 2.
    r = deserialize_launcher_config("{}");
    EXPECT_EQ(r.error().display(), "missing field `install_dir` at line 1 column 2");
}

// The key "311" may repeat because other_clients is a map, whereas a repeated member of the record
// itself is refused. Its slots mix the object and array forms, and an array of two leaves
// defender_excluded at false.
TEST(LauncherConfigRead, AcceptedFormsTable) {
    // Keys out of order, unknown keys, whitespace around the text, an integer sharpen.
    auto r = deserialize_launcher_config(" \t\r\n{\"sharpen\":1,\"Unknown\":{\"x\":[1,{\"y\":null}]}," + required_keys +
                                         ",\"other_clients\":{\"311\":{\"install_dir\":\"z1\",\"manifest_url\":\"m1\"},"
                                         "\"311\":[\"z2\",\"m2\"],\"200\":[\"y\",\"n\",true]}}\n ");
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->sharpen, 1.0f);
    ASSERT_EQ(r->other_clients.size(), 2u);
    EXPECT_EQ(r->other_clients.at("311"), (ClientSlot{"z2", "m2", false}));  // the later entry wins
    EXPECT_EQ(r->other_clients.at("200"), (ClientSlot{"y", "n", true}));
    // Writing the record back shows what was kept: the unknown key is gone, the integer 1 has
    // become 1.0, and "200" comes before "311" although it was read after it.
    const std::string compact = *serialize_launcher_config(*r);
    EXPECT_EQ(compact.find("Unknown"), std::string::npos);
    EXPECT_NE(compact.find(R"("sharpen":1.0,)"), std::string::npos);
    EXPECT_LT(compact.find("\"200\""), compact.find("\"311\""));

    // Six elements are the fewest an array may have, as concurrency, the last member without a
    // default, is the sixth. The members after it take their defaults.
    auto six = deserialize_launcher_config(R"(["a","b","c","h",1,2])");
    ASSERT_TRUE(six.ok()) << six.error().display();
    EXPECT_EQ(six->concurrency, 2u);
    EXPECT_TRUE(six->reshade);
    EXPECT_EQ(six->client, "110");

    // As a double this number differs from 0.3, but both round to the same float, so the
    // comparison can be exact.
    auto nearest = deserialize_launcher_config(object_with(R"("sharpen":0.30000000000000004)"));
    ASSERT_TRUE(nearest.ok());
    EXPECT_EQ(nearest->sharpen, 0.3f);
}

TEST(LauncherConfigWrite, CompactAndFileForms) {
    LauncherConfig c;
    // Backslashes and quotes must come out escaped, while the slash and the non-ASCII letter must
    // be written as they are.
    c.install_dir = "C:\\Games\\Vy \"Cindrel\"/ü";
    c.manifest_url = "https://cdn.example/manifest.json";
    c.api_base = "https://site.example";
    c.server_host = "game.example";
    c.server_port = 2106;
    c.concurrency = 8;
    // Widened to double, 0.3f is about 0.300000012. The expected text 0.3 therefore requires the
    // shortest digits that read back to the same float.
    c.sharpen = 0.3f;
    c.zbt_layer_migrated = true;
    // Members stand in declaration order and those equal to their default are written too, so a
    // new member changes this text.
    const std::string expected_compact =
        R"({"install_dir":"C:\\Games\\Vy \"Cindrel\"/ü","manifest_url":"https://cdn.example/manifest.json",)"
        R"("api_base":"https://site.example","server_host":"game.example","server_port":2106,"concurrency":8,)"
        R"("performance":false,"language":"en","max_clients":3,"defender_excluded":false,"reshade":true,)"
        R"("sharpen":0.3,"local_client":false,"zbt_layer_migrated":true,"client":"110","other_clients":{}})";
    EXPECT_EQ(*serialize_launcher_config(c), expected_compact);

    // The head checks the two-space indent and the escaping. The tail below checks that an empty
    // map stays on one line as {} and that no newline follows the last brace.
    const std::string expected_pretty_head = "{\n  \"install_dir\": \"C:\\\\Games\\\\Vy \\\"Cindrel\\\"/ü\",\n";
    const std::string pretty_empty = *serialize_launcher_config_pretty(c);
    EXPECT_EQ(pretty_empty.substr(0, expected_pretty_head.size()), expected_pretty_head);
    EXPECT_TRUE(pretty_empty.ends_with("  \"client\": \"110\",\n  \"other_clients\": {}\n}")) << pretty_empty;

    // With one slot the map opens up, and each level adds two spaces: the slot's key stands at
    // four, its members at six.
    c.other_clients["311"] = {"D:/zbt", "https://cdn.example/zbt.json", true};
    const std::string pretty = *serialize_launcher_config_pretty(c);
    EXPECT_TRUE(pretty.ends_with("  \"other_clients\": {\n"
                                 "    \"311\": {\n"
                                 "      \"install_dir\": \"D:/zbt\",\n"
                                 "      \"manifest_url\": \"https://cdn.example/zbt.json\",\n"
                                 "      \"defender_excluded\": true\n"
                                 "    }\n"
                                 "  }\n"
                                 "}"))
        << pretty;

    // Both forms read back to the same record.
    EXPECT_EQ(*deserialize_launcher_config(pretty), c);
    EXPECT_EQ(*deserialize_launcher_config(*serialize_launcher_config(c)), c);
    // A slot can also be written alone, in the compact form and with the same member order as
    // inside the record.
    EXPECT_EQ(*serialize_client_slot(c.other_clients["311"]),
              R"({"install_dir":"D:/zbt","manifest_url":"https://cdn.example/zbt.json","defender_excluded":true})");
}

// Neither byte can occur in valid UTF-8. The first path is repaired before the second check, so
// that failure must come from the path inside the slot, and the two checks cover both writers.
TEST(LauncherConfigWrite, PathThatIsNotUnicodeCannotBeWritten) {
    LauncherConfig c;
    c.install_dir = "/home/\xFF";
    EXPECT_EQ(serialize_launcher_config(c).error().display(), "path contains invalid UTF-8 characters");
    c.install_dir = "ok";
    c.other_clients["311"].install_dir = "\xC0";
    EXPECT_EQ(serialize_launcher_config_pretty(c).error().display(), "path contains invalid UTF-8 characters");
}

// A parsed value carries no text positions, so the messages are compared whole. The length of the
// array is known up front here, which is why 17 elements give a length error where the text reader
// reports "trailing characters".
TEST(LauncherConfigFromValue, CommandArgumentRules) {
    using nlohmann::json;
    auto too_long = launcher_config_from_value(
        json::parse(R"(["a","b","c","h",1,2,false,"en",3,false,true,2.0,false,false,"110",{},"extra"])"));
    EXPECT_EQ(too_long.error().display(), "invalid length 17, expected fewer elements in array");
    EXPECT_EQ(launcher_config_from_value(json(5)).error().display(),
              "invalid type: integer `5`, expected struct LauncherConfig");
    // The second declared member is the first one missing, so declaration order decides here as in
    // the text reader.
    EXPECT_EQ(launcher_config_from_value(json::parse(R"({"install_dir":"a"})")).error().display(),
              "missing field `manifest_url`");
    EXPECT_EQ(client_slot_from_value(json("x")).error().display(), "invalid type: string \"x\", expected struct ClientSlot");
    // The array form of a slot is accepted from a parsed value as well.
    auto good = launcher_config_from_value(json::parse(object_with(R"("sharpen":2.5,"other_clients":{"311":["d","m"]})")));
    ASSERT_TRUE(good.ok()) << good.error().display();
    EXPECT_EQ(good->sharpen, 2.5f);
    EXPECT_EQ(good->other_clients.at("311").install_dir, "d");
}

}  // namespace vy
