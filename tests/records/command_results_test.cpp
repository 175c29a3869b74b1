/*
 * Compares the JSON text of command results, plain command answers and event payloads with literal
 * text, character by character. The table tests serialize each record while its row is being built
 * and hand the rows to check_writes, so key order, spacing, escapes and the spelling of numbers
 * all count. The round-trip test comes from the other side: it parses the written text with
 * nlohmann's ordered type, compares the top-level keys with a handwritten list and dumps the value
 * again. One further test maps state numbers to SacState. The tests share nothing but constants
 * and helpers, so they can run in any order.
 */
#include "records/command_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "records/event_payloads.h"

namespace vy {
namespace {

// All three members are plain text, so rows for quite different record types fit into one vector.
// The call inside a row fills `written`, which means that a whole table is serialized before its
// first comparison; a writer that throws ends the test with no row compared.
struct WriteCase {
    // Printed when a row fails. The reported source position is the shared loop in check_writes,
    // so a distinct name is the quickest way back to the row.
    std::string name;
    std::string written;
    std::string expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row of the table.
// The comparison is on strings and not on parsed JSON: `{"a":1}` and `{"a": 1}` count as
// different.
void check_writes(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

const Me full_me{"42", "Аня", "a@b", "https://i/x.png"};

// The text that one of the appending writers of the site records adds to an empty buffer.
template <class Record>
std::string appended(void (*serialize)(std::string&, const Record&), const Record& record) {
    // Record is deduced from the function pointer and from the record alike, so a writer paired
    // with a record of another type does not compile.
    std::string out;
    serialize(out, record);
    return out;
}

TEST(CommandResultWrite, Table) {
    // The plain json type keeps object keys sorted, so "a" is expected before "z" although the
    // input has them the other way round. 1e20 is beyond the 64-bit integers and is held as a
    // double; the expected text spells it without a plus sign, while 1 and -2 stay whole numbers.
    const nlohmann::json site_data = nlohmann::json::parse(R"({"z":[1,-2,1.5,1e20,"x",null,true],"a":{}})");
    // Records are filled by position, so distinct values such as 1 to 7 in the server status
    // reveal two counters that changed places. Absent optionals are expected as null and empty
    // lists as [], with their keys kept. The largest u64, 18446744073709551615, must keep its last
    // digits, which a detour through double would round to ...616. Sharpen is a float: 0.3f
    // widened to double would print as 0.30000001192092896, so "0.3" shows that the digits are
    // chosen for float. JSON has no NaN or infinity, hence null. In the raw literals a doubled
    // backslash is the JSON escape of a single one.
    check_writes({
        {"play result, empty lists never null", compact_json(PlayResult{}),
         R"({"launched":false,"bad":[],"unlinked_accounts":[],"rejected_saved":[],"signed_out":false,)"
         R"("pass_fallback":false,"update_available":false})"},
        {"play result", compact_json(PlayResult{true, {"system/a.dll", "b"}, {"alt"}, {"old"}, true, true, true}),
         R"({"launched":true,"bad":["system/a.dll","b"],"unlinked_accounts":["alt"],"rejected_saved":["old"],)"
         R"("signed_out":true,"pass_fallback":true,"update_available":true})"},
        {"check update", compact_json(CheckUpdateResult{"1.2", true, 1, 2, 18446744073709551615ull, 4}),
         R"({"version":"1.2","needs_update":true,"missing":1,"mismatched":2,"bytes_to_download":18446744073709551615,)"
         R"("files_total":4})"},
        {"verify", compact_json(VerifyResult{10, 1, 2, 300, 13, true, false}),
         R"({"ok":10,"missing":1,"mismatched":2,"bytes_to_download":300,"checked":13,"cancelled":true,)"
         R"("update_available":false})"},
        {"self update present", compact_json(std::optional<SelfUpdateInfo>(SelfUpdateInfo{"0.16.0", "0.15.11"})),
         R"({"version":"0.16.0","current":"0.15.11"})"},
        {"self update absent", compact_json(std::optional<SelfUpdateInfo>()), "null"},
        {"disk space", compact_json(DiskSpace{5, 10}), R"({"free_bytes":5,"total_bytes":10})"},
        {"game windows", compact_json(GameWindows{1, 3}), R"({"running":1,"max":3})"},
        {"client settings, whole sharpen keeps .0", compact_json(ClientSettings{true, "ru", false, 2.0f}),
         R"({"performance":true,"language":"ru","reshade":false,"sharpen":2.0})"},
        {"client settings, shortest float", compact_json(ClientSettings{false, "en", true, 0.3f}),
         R"({"performance":false,"language":"en","reshade":true,"sharpen":0.3})"},
        {"client settings, NaN is null",
         compact_json(ClientSettings{false, "en", true, std::numeric_limits<float>::quiet_NaN()}),
         R"({"performance":false,"language":"en","reshade":true,"sharpen":null})"},
        {"client settings, infinity is null",
         compact_json(ClientSettings{false, "en", true, std::numeric_limits<float>::infinity()}),
         R"({"performance":false,"language":"en","reshade":true,"sharpen":null})"},
        {"app info", compact_json(AppInfo{"release", false, "0.15.11", "110", {"110"}, "windows", "linux"}),
         R"({"channel":"release","local_client":false,"version":"0.15.11","client":"110","clients":["110"],)"
         R"("platform":"windows","desktop":"linux"})"},
        {"diagnostics, signature unknown",
         compact_json(Diagnostics{"0.15.11", "", std::nullopt, false, SacState::evaluation, true, "C:\\Games\\Vy"}),
         R"({"launcher_version":"0.15.11","client_version":"","manifest_signature_ok":null,"exe_present":false,)"
         R"("sac":"evaluation","defender_excluded":true,"install_dir":"C:\\Games\\Vy"})"},
        {"diagnostics, signature checked",
         compact_json(Diagnostics{"0.15.11", "1.0", true, true, SacState::off, false, "/g"}),
         R"({"launcher_version":"0.15.11","client_version":"1.0","manifest_signature_ok":true,"exe_present":true,)"
         R"("sac":"off","defender_excluded":false,"install_dir":"/g"})"},
        {"device status", compact_json(DeviceStatus{"tpm", "", true, std::nullopt, std::nullopt, std::nullopt}),
         R"({"class":"tpm","platform":"","bound":true,"hw_class":null,"ek_vendor":null,"session_kept":null})"},
        {"device status attested", compact_json(DeviceStatus{"tpm", "Intel", true, "B", "Acme", "file"}),
         R"({"class":"tpm","platform":"Intel","bound":true,"hw_class":"B","ek_vendor":"Acme","session_kept":"file"})"},
        {"attest done", compact_json(AttestDone{"B", std::nullopt}), R"({"hw_class":"B","ek_vendor":null})"},
        {"start data", compact_json(StartData{"ABCD", "s", "https://site/activate", 600}),
         R"({"code":"ABCD","secret":"s","verify_url":"https://site/activate","expires_in":600})"},
        {"poll data", compact_json(PollData{"approved", std::nullopt}), R"({"status":"approved","token":null})"},
        {"me without details keeps every key", compact_json(Me{"42", {}, {}, {}}),
         R"({"id":"42","name":null,"email":null,"image":null})"},
        {"me", compact_json(std::optional<Me>(full_me)),
         R"({"id":"42","name":"Аня","email":"a@b","image":"https://i/x.png"})"},
        {"me while signed out", compact_json(std::optional<Me>()), "null"},
        {"me overview",
         compact_json(MeOverview{"Аня", std::nullopt, {{"hero", {{"A", 80, "Mage", true, true}}}, {"alt", {}}}, 2}),
         R"({"name":"Аня","email":null,"accounts":[{"login":"hero","characters":[{"name":"A","level":80,)"
         R"("class_name":"Mage","online":true,"noble":true}]},{"login":"alt","characters":[]}],"open_tickets":2})"},
        {"me overview empty", compact_json(MeOverview{}),
         R"({"name":null,"email":null,"accounts":[],"open_tickets":0})"},
        {"game accounts", compact_json(std::vector<GameAccount>{{"a"}, {"b"}}), R"([{"login":"a"},{"login":"b"}])"},
        {"no game accounts", compact_json(std::vector<GameAccount>{}), "[]"},
        {"report keeps its sign and our key", compact_json(ReportData{-7, 2, 1}),
         R"({"ticket_id":-7,"attached":2,"rejected":1})"},
        {"site response", compact_json(SiteResponse{404, false, site_data, "нет", "E_NOPE"}),
         R"({"status":404,"ok":false,"data":{"a":{},"z":[1,-2,1.5,1e20,"x",null,true]},"error":"нет",)"
         R"("code":"E_NOPE"})"},
        {"site response without anything", compact_json(SiteResponse{200, true, nullptr, {}, {}}),
         R"({"status":200,"ok":true,"data":null,"error":null,"code":null})"},
        {"env status as on Windows", compact_json(EnvStatus{false, true, false, false, false, false, "", ""}),
         R"({"supported":false,"ready":true,"rosetta_needed":false,"rosetta_ok":false,"runtime_ok":false,)"
         R"("prefix_ok":false,"version":"","dir":""})"},
        {"server statuses", compact_json(std::vector<ServerStatus>{{"s", "n", true, 1, 2, 3, 4, 5, 6, 7}}),
         R"([{"id":"s","name":"n","online":true,"players":1,"offline":2,"traders":3,"traders_live":4,)"
         R"("traders_offline":5,"max":6,"started_at":7}])"},
        {"patch notes", compact_json(std::vector<PatchNote>{{"d", "c", "t", std::nullopt}}),
         R"([{"day":"d","category":"c","title":"t","body":null}])"},
        {"no patch notes", compact_json(std::vector<PatchNote>{}), "[]"},
    });
}

// Answers that are a bare value instead of a record: the value is the whole text, with no object
// around it. An absent optional text becomes null without quotes, so it can't be confused with the
// string "null".
TEST(CommandAnswerWrite, Table) {
    check_writes({
        {"text", compact_json(std::string("hero")), R"("hero")"},
        {"Cyrillic stays unescaped", compact_json(std::string("Вход")), R"("Вход")"},
        {"escapes", compact_json(std::string("a\"b\\c\nd\te\rf\bg\fh\x01i\x1fj\x7fk")),
         "\"a\\\"b\\\\c\\nd\\te\\rf\\bg\\fh\\u0001i\\u001fj\x7fk\""},
        {"text or null, absent", compact_json(std::optional<std::string>()), "null"},
        {"text or null, present", compact_json(std::optional<std::string>("uk")), R"("uk")"},
        {"list of texts", compact_json(std::vector<std::string>{"ru", "en"}), R"(["ru","en"])"},
        {"empty list of texts", compact_json(std::vector<std::string>{}), "[]"},
        {"bool", compact_json(true), "true"},
        {"u64", compact_json(std::uint64_t{42}), "42"},
        {"null", compact_json(nullptr), "null"},
        {"smart app control on its own", compact_json(SacState::evaluation), R"("evaluation")"},
        {"unknown smart app control", compact_json(SacState::unknown), R"("unknown")"},
        {"api base change", compact_json(std::string("https://api2.example")), R"("https://api2.example")"},
    });
}

TEST(SacState, FromTheStateNumber) {
    EXPECT_EQ(sac_state_from_number(0), SacState::off);
    EXPECT_EQ(sac_state_from_number(1), SacState::on);
    EXPECT_EQ(sac_state_from_number(2), SacState::evaluation);
    // 3 is the first number past the known states, and 4000000000 does not fit into a signed
    // 32-bit integer; both must end in the same fallback instead of an error or a neighbouring
    // state.
    EXPECT_EQ(sac_state_from_number(3), SacState::unknown);
    EXPECT_EQ(sac_state_from_number(4000000000), SacState::unknown);
}

// The first row gives the byte counts, file counts, speed and remaining seconds different values,
// so a mix-up among them shows. The second has every counter at zero and no current file: the
// zeros are still written, and the empty name stays "" and does not turn into null.
TEST(EventPayloadWrite, Table) {
    check_writes({
        {"update progress",
         compact_json(DownloadProgress{"download", 100, 200, 1, 3, 50, 2, "system/a.dll", false, false}),
         R"({"phase":"download","processed":100,"total":200,"files_done":1,"files_total":3,"speed_bps":50,)"
         R"("eta_secs":2,"current":"system/a.dll","paused":false,"done":false})"},
        {"update progress, nothing current", compact_json(DownloadProgress{"verify", 0, 0, 0, 0, 0, 0, "", true, true}),
         R"({"phase":"verify","processed":0,"total":0,"files_done":0,"files_total":0,"speed_bps":0,"eta_secs":0,)"
         R"("current":"","paused":true,"done":true})"},
        {"env progress", compact_json(EnvProgress{"download", 5, 10, "Загрузка"}),
         R"({"step":"download","processed":5,"total":10,"message":"Загрузка"})"},
    });
}

// What the page reads of each result: the keys in this order and no other, and a text that a standard JSON
// parser takes and writes back unchanged.
TEST(CommandResultWrite, RoundTripThroughThePageKeys) {
    // Apart from Me, the records are default-built, so a writer that skipped an absent optional or
    // an empty list would lose a key here. The key lists are written by hand in output order; a
    // field added to a writer has to be added to its list at the same place. The last three rows
    // call the appending writers directly, through appended().
    const struct {
        std::string name;
        std::string written;
        std::vector<std::string> keys;
    } cases[] = {
        {"PlayResult",
         compact_json(PlayResult{}),
         {"launched", "bad", "unlinked_accounts", "rejected_saved", "signed_out", "pass_fallback", "update_available"}},
        {"CheckUpdateResult",
         compact_json(CheckUpdateResult{}),
         {"version", "needs_update", "missing", "mismatched", "bytes_to_download", "files_total"}},
        {"VerifyResult",
         compact_json(VerifyResult{}),
         {"ok", "missing", "mismatched", "bytes_to_download", "checked", "cancelled", "update_available"}},
        {"SelfUpdateInfo", compact_json(SelfUpdateInfo{}), {"version", "current"}},
        {"DiskSpace", compact_json(DiskSpace{}), {"free_bytes", "total_bytes"}},
        {"GameWindows", compact_json(GameWindows{}), {"running", "max"}},
        {"ClientSettings", compact_json(ClientSettings{}), {"performance", "language", "reshade", "sharpen"}},
        {"AppInfo",
         compact_json(AppInfo{}),
         {"channel", "local_client", "version", "client", "clients", "platform", "desktop"}},
        {"Diagnostics",
         compact_json(Diagnostics{}),
         {"launcher_version", "client_version", "manifest_signature_ok", "exe_present", "sac", "defender_excluded",
          "install_dir"}},
        {"DeviceStatus",
         compact_json(DeviceStatus{}),
         {"class", "platform", "bound", "hw_class", "ek_vendor", "session_kept"}},
        {"AttestDone", compact_json(AttestDone{}), {"hw_class", "ek_vendor"}},
        {"StartData", compact_json(StartData{}), {"code", "secret", "verify_url", "expires_in"}},
        {"PollData", compact_json(PollData{}), {"status", "token"}},
        {"Me", compact_json(full_me), {"id", "name", "email", "image"}},
        {"MeOverview", compact_json(MeOverview{}), {"name", "email", "accounts", "open_tickets"}},
        {"GameAccount", compact_json(GameAccount{}), {"login"}},
        {"ReportData", compact_json(ReportData{}), {"ticket_id", "attached", "rejected"}},
        {"SiteResponse", compact_json(SiteResponse{}), {"status", "ok", "data", "error", "code"}},
        {"EnvStatus",
         compact_json(EnvStatus{}),
         {"supported", "ready", "rosetta_needed", "rosetta_ok", "runtime_ok", "prefix_ok", "version", "dir"}},
        {"EnvProgress", compact_json(EnvProgress{}), {"step", "processed", "total", "message"}},
        {"DownloadProgress",
         compact_json(DownloadProgress{}),
         {"phase", "processed", "total", "files_done", "files_total", "speed_bps", "eta_secs", "current", "paused",
          "done"}},
        {"ServerStatus",
         appended(serialize_server_status, ServerStatus{}),
         {"id", "name", "online", "players", "offline", "traders", "traders_live", "traders_offline", "max",
          "started_at"}},
        {"PatchNote", appended(serialize_patch_note, PatchNote{}), {"day", "category", "title", "body"}},
        {"AccountOverview", appended(serialize_account_overview, AccountOverview{}), {"login", "characters"}},
    };
    for (const auto& c : cases) {
        // Adds the record's name to any failure until the end of this turn of the loop, so the
        // checks below need not repeat it.
        SCOPED_TRACE(c.name);
        // ordered_json keeps keys in the order of the text. The plain json type would sort them,
        // and then neither the key list nor the dumped text could be compared. Text that isn't
        // valid JSON makes parse throw, which ends the test before the remaining rows.
        const auto parsed = nlohmann::ordered_json::parse(c.written);
        std::vector<std::string> keys;
        // Collects the top level only; keys of nested objects are covered by the literal texts of
        // the table tests.
        for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, c.keys);
        // dump() without an indent writes no whitespace, so equality also rules out stray spaces,
        // needless escapes and numbers spelled in a longer way: 1.50, for example, would come back
        // as 1.5.
        EXPECT_EQ(parsed.dump(), c.written);
    }
}

}  // namespace
}  // namespace vy
