/*
 * Holds the JSON that page_contract() returns against the argument checks that run for each
 * command, and against itself. The first test finds each described command by name, builds its
 * arguments from the described types and passes them to check_args, whole and then with one key
 * missing. The other two read only the JSON: one follows result forms to the records they name,
 * the other compares chosen fields with literal forms. Each test fetches the contract anew, so
 * they share no state and run in any order.
 */
#include "src/app/page_contract.h"

#include "src/app/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vy {
namespace {

using Json = nlohmann::json;

// A well-formed value of each argument type the contract names.
Json sample_of(const std::string& type) {
    if (type == "string") return "x";
    if (type == "boolean") return true;
    if (type == "integer") return 7;
    if (type == "number") return 1.5;
    if (type == "string[]") return Json::array({"x"});
    // The inner array is spelled out because nlohmann::json would read the braces {{"a", "b"}} as
    // the object {"a": "b"}, not as a list of pairs.
    if (type == "[string, string][]") return Json::array({Json::array({"a", "b"})});
    if (type == "json") return Json{{"any", Json::array({1, nullptr})}};
    if (type == "LauncherConfig") return Json::parse(*serialize_launcher_config(LauncherConfig{}));
    // An unlisted type fails the test without stopping it, and null goes on as the value; a new
    // argument type in the contract needs a branch above.
    ADD_FAILURE() << "no sample for " << type;
    return nullptr;
}

const Command& command_named(const std::string& name) {
    const Command* c = find_command(name);
    // Throwing ends the calling test as failed, so callers can use the reference without a null
    // check.
    if (c == nullptr) throw std::runtime_error("no command " + name);
    return *c;
}

}  // namespace

// The contract is what the reader reads: the contract's keys with well-typed values are accepted, each
// required key left out is refused under its own name, and an optional one may be left out or null.
TEST(PageContract, ArgumentsAreTheOnesTheReaderReads) {
    const Json contract = page_contract();
    for (const Json& command : contract["commands"]) {
        const std::string name = command["name"];
        const Command& c = command_named(name);
        Json full = Json::object();
        for (const Json& arg : command["args"]) full[arg["key"].get<std::string>()] = sample_of(arg["type"]);
        auto read = c.check_args(c.name, full);
        EXPECT_TRUE(read.ok()) << name << " " << full.dump() << ": " << (read.ok() ? "" : read.error().display());
        for (const Json& arg : command["args"]) {
            const std::string key = arg["key"];
            // Each round starts from a fresh copy of the full set, so the one erased key is the
            // only possible cause of a refusal.
            Json without = full;
            without.erase(key);
            auto missing = c.check_args(c.name, without);
            if (arg["optional"].get<bool>()) {
                EXPECT_TRUE(missing.ok()) << name << " without " << key;
                without[key] = nullptr;
                EXPECT_TRUE(c.check_args(c.name, without).ok()) << name << " with null " << key;
            } else {
                // ASSERT, because error() is read next and has a meaning only for a failed result.
                ASSERT_FALSE(missing.ok()) << name << " without " << key;
                EXPECT_EQ(missing.error().display(), "invalid args `" + key + "` for command `" + name + "`: command " +
                                                        name + " missing required key " + key);
            }
        }
    }
}

// Every answer form names records the contract describes, and every record has keys.
TEST(PageContract, AnswersNameDescribedRecords) {
    const Json contract = page_contract();
    const Json& records = contract["records"];
    for (auto it = records.begin(); it != records.end(); ++it) EXPECT_FALSE(it.value().empty()) << it.key();
    std::set<std::string> names;
    for (const Json& command : contract["commands"]) {
        EXPECT_TRUE(names.insert(command["name"].get<std::string>()).second) << command["name"];
        EXPECT_TRUE(command["mode"] == "async" || command["mode"] == "short") << command["name"];
        // A form is unwrapped through its first value until it names a record or is no object:
        // {"list": {"record": "AccountOverview"}} stops at the inner object, while {"list":
        // "string"} ends at "string" with nothing to look up.
        Json form = command["result"];
        while (form.is_object() && !form.contains("record")) form = form.begin().value();
        if (form.is_object()) { EXPECT_TRUE(records.contains(form["record"])) << command["name"] << " " << form; }
    }
    const auto keys = [&](const char* name) {
        Json out = Json::array();
        for (const Json& field : records[name]) out.push_back(field["key"]);
        return out;
    };
    // JSON arrays compare in order, so a key added, dropped or moved fails here.
    EXPECT_EQ(keys("DiskSpace"), Json::array({"free_bytes", "total_bytes"}));
    EXPECT_EQ(keys("DeviceStatus"),
              Json::array({"class", "platform", "bound", "hw_class", "ek_vendor", "session_kept"}));
}

// Each key carries the form of the value written under it, so the page's reading of a type is held too.
TEST(PageContract, RecordValuesCarryTheirForms) {
    const Json records = page_contract()["records"];
    const auto form = [&](const char* record, const char* key) {
        for (const Json& field : records[record]) {
            if (field["key"] == key) return field["form"];
        }
        // Null equals none of the forms below, so an undescribed key shows up as a mismatch.
        return Json();
    };
    // Here the double braces are meant to make objects: {{"nullable", "string"}} becomes
    // {"nullable": "string"}.
    const struct {
        const char* record;
        const char* key;
        Json form;
    } cases[] = {
        {"DeviceStatus", "class", "string"},
        {"DeviceStatus", "hw_class", {{"nullable", "string"}}},
        {"ReportData", "ticket_id", "integer"},
        {"ClientSettings", "sharpen", "number"},
        {"Diagnostics", "sac", "string"},
        {"Diagnostics", "manifest_signature_ok", {{"nullable", "boolean"}}},
        {"SiteResponse", "data", "json"},
        {"MeOverview", "accounts", {{"list", {{"record", "AccountOverview"}}}}},
        {"LauncherConfig", "other_clients", {{"map", {{"record", "ClientSlot"}}}}},
        {"PlayResult", "bad", {{"list", "string"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(form(c.record, c.key), c.form) << c.record << "." << c.key;
}

}  // namespace vy
