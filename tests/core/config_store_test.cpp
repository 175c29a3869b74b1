/*
 * Checks the launcher's stored configuration from both ends: what loading makes of the file it
 * finds, and what validating and writing let through. The load tests put a JSON text in a
 * temporary folder, call load_config, and compare the returned values and, where it matters, the
 * file's bytes and the log. Load and validate are bound together: what the checks would refuse is
 * replaced while loading and logged with the same text, so a loaded configuration passes
 * validate_config. A file that cannot be parsed gives the fresh configuration, while one that
 * parses is mended by value or by slot. The last tests cover the URL rule and the search for an
 * installed client.
 */
#include "src/core/config_store.h"

#include "platform/file_ops.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace vy {
namespace {

// What a refused game folder reads.
std::string unfit_folder_said(const std::string& dir) {
    // Quotes the folder twice, once for each language, exactly as it was written: "/etc/" keeps
    // its trailing slash in the message.
    return "Папка игры не может быть корнем, домашней или системной папкой: " + dir +
           ". Выберите отдельную папку / The game folder cannot be the root, the home or a system folder: " + dir +
           ". Choose a folder of its own";
}

using testing::fresh_config_json;
using testing::TempDir;
using testing::test_endpoints;

// Needs an existing, readable file, as the result is dereferenced without a check.
std::string slurp(const std::filesystem::path& p) { return *platform::read_file(p); }

// Replaces what was there. The stream is closed at the end of the statement, so the text is
// complete before load_config reads it.
void put(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A stored configuration that passes the checks, with room for more members. The extra text
// carries no comma of its own at the start and must not repeat a key given here; tests that change
// one of these fields parse the text and overwrite the value.
std::string config_text(const std::string& extra) {
    return R"({"install_dir":"/g","manifest_url":"https://cdn.test/m.json","api_base":"https://site.test",)"
           R"("server_host":"game.site.test","server_port":2106,"concurrency":4)" +
           (extra.empty() ? "" : "," + extra) + "}";
}

}  // namespace

TEST(ConfigStoreLoad, MissingOrBrokenFileGivesTheFreshConfigurationAndKeepsTheFile) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "config.json";
    EXPECT_EQ(*serialize_launcher_config(load_config(path, e)), fresh_config_json(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(path));  // loading writes nothing

    // Three ways to be unusable: no JSON at all, JSON cut off after 30 bytes, and whole JSON
    // without "concurrency". The third would keep "/g" as its folder if it were mended value by
    // value; the fresh folder shows that a missing required field rejects the file as a whole.
    for (const std::string& broken :
         {std::string("{not json"), config_text("").substr(0, 30),
          std::string(R"({"install_dir":"/g","manifest_url":"m","api_base":"a","server_host":"h","server_port":1})")}) {
        put(path, broken);
        EXPECT_EQ(*serialize_launcher_config(load_config(path, e)), fresh_config_json(dir.path())) << broken;
        EXPECT_EQ(slurp(path), broken);
    }
}

// A pipe or a huge file in the record's place is not read: the start goes on with the fresh configuration.
TEST(ConfigStoreLoad, APipeOrAHugeFileIsNoStoredConfiguration) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "config.json";
    // Opening a pipe that has no writer blocks a plain read, so a careless load would hang the
    // start. The big file begins with a good configuration and is stretched to 512 MiB of zeros,
    // which take no room on the disk but would fill the memory of a load that read it all.
    const std::function<void()> put_in_place[] = {
        [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
        [&] {
            put(path, config_text(""));
            std::filesystem::resize_file(path, std::uintmax_t{512} << 20);  // sparse
        },
    };
    for (const auto& put_one : put_in_place) {
        // The pipe of the first round has to go before the second writes: opening it for writing
        // would wait for a reader. In the first round nothing is there and the removal does
        // nothing.
        std::filesystem::remove(path);
        put_one();
        EXPECT_EQ(*serialize_launcher_config(load_config(path, e)), fresh_config_json(dir.path()));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

TEST(ConfigStoreLoad, RetiredValuesAreRewrittenInMemoryOnly) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "config.json";
    struct Case {
        std::string extra;
        std::string manifest_url, api_base, server_host;
    };
    // Each row overrides one field and lists all three results, so a change that spills over to a
    // neighbouring field shows. The first two rows share a host and differ in the project: one
    // address is retired, the other stays. The base with two slashes at its end shows that
    // trailing slashes do not hide a retired value.
    const Case cases[] = {
        {R"("manifest_url":"https://code.test/owner/vy-client/raw/manifest.json")", e.default_manifest_url,
         "https://site.test", "game.site.test"},
        {R"("manifest_url":"https://code.test/owner/other/manifest.json")",
         "https://code.test/owner/other/manifest.json", "https://site.test", "game.site.test"},
        {R"("api_base":"https://second.test//")", "https://cdn.test/m.json", "https://site.test", "game.site.test"},
        {R"("api_base":"https://maker.test")", "https://cdn.test/m.json", "https://site.test", "game.site.test"},
        // Not a retired base, yet not trusted either: the checks of a save bring it back all the same.
        {R"("api_base":"https://maker.test.evil")", "https://cdn.test/m.json", "https://site.test", "game.site.test"},
        {R"("manifest_url":"https://files.maker.test/manifest.json")", e.default_manifest_url, "https://site.test",
         "game.site.test"},
        {R"("server_host":"192.0.2.1")", "https://cdn.test/m.json", "https://site.test", "game.site.test"},
        {R"("server_host":"game.second.test")", "https://cdn.test/m.json", "https://site.test", "game.site.test"},
    };
    for (const Case& c : cases) {
        std::string text = config_text("");
        // Replace the field given by the case.
        auto v = nlohmann::json::parse(text);
        auto over = nlohmann::json::parse("{" + c.extra + "}");
        // Overwrites the field in the parsed object; appended to the text it would stand there
        // twice. The dumped text is kept because the file must still equal it byte for byte after
        // loading.
        v.update(over);
        text = v.dump();
        put(path, text);
        const LauncherConfig loaded = load_config(path, e);
        EXPECT_EQ(loaded.manifest_url, c.manifest_url) << c.extra;
        EXPECT_EQ(loaded.api_base, c.api_base) << c.extra;
        EXPECT_EQ(loaded.server_host, c.server_host) << c.extra;
        EXPECT_EQ(slurp(path), text) << "the file keeps the old value until the next write";
    }
}

// Unlike a retired value, a switch of client is written at once. The active values "/g" and its
// manifest move into a slot named 311 and the slot 110 becomes active, so the two change places
// and no folder is lost.
TEST(ConfigStoreLoad, AnotherActiveClientIsSwitchedBackAndWritten) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "config.json";
    put(path,
        config_text(R"("client":"311","defender_excluded":true,)"
                    R"("other_clients":{"110":{"install_dir":"/live","manifest_url":"https://cdn.test/live.json"}})"));
    const LauncherConfig loaded = load_config(path, e);
    EXPECT_EQ(loaded.client, "110");
    EXPECT_EQ(loaded.install_dir, "/live");
    EXPECT_EQ(loaded.manifest_url, "https://cdn.test/live.json");
    // The flag belongs to the client, not to the launcher: true goes to slot 311 with the former
    // values, and 110, whose slot has no such flag, gets false.
    EXPECT_FALSE(loaded.defender_excluded);
    ASSERT_EQ(loaded.other_clients.size(), 1u);
    EXPECT_EQ(loaded.other_clients.at("311"), (ClientSlot{"/g", "https://cdn.test/m.json", true}));
    // Reading the file back gives the same configuration, which shows that the switch reached the
    // disk and not just the returned value.
    EXPECT_EQ(*deserialize_launcher_config(slurp(path)), loaded);

    // No slot for 110 this time, so the active values come from the endpoints' defaults. The flag
    // was not set in this text.
    put(path, config_text(R"("client":"311")"));
    const LauncherConfig defaults = load_config(path, e);
    EXPECT_EQ(defaults.install_dir, e.default_install_dir);
    EXPECT_EQ(defaults.manifest_url, e.default_manifest_url);
    EXPECT_FALSE(defaults.defender_excluded);
}

// Values in the slot that is about to become active are taken whole or not at all: in each row one
// of the two is bad, yet both the folder and the manifest come out as defaults.
TEST(ConfigStoreLoad, AStoredSlotThePageCouldNotSaveIsNotMadeActive) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "config.json";
    struct Case {
        const char* slot;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"install_dir":"/live","manifest_url":"https://evil.test/m.json"})",
         "недоверенный manifest_url: https://evil.test/m.json"},
        {R"({"install_dir":"relative","manifest_url":"https://cdn.test/live.json"})",
         "install_dir должен быть абсолютным путём"},
        {R"({"install_dir":"/live\u0000/x","manifest_url":"https://cdn.test/live.json"})",
         "install_dir содержит символ NUL"},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so the list holds the messages of one load and the comparison
        // can demand exactly one.
        testing::CapturedLog log;
        put(path, config_text(std::string(R"("client":"311","other_clients":{"110":)") + c.slot + "}"));
        const LauncherConfig loaded = load_config(path, e);
        EXPECT_EQ(loaded.client, "110") << c.slot;
        EXPECT_EQ(loaded.manifest_url, e.default_manifest_url) << c.slot;
        EXPECT_EQ(loaded.install_dir, e.default_install_dir) << c.slot;
        // The slot is gone, not kept aside: once 110 is the active client, its values live in the
        // main fields.
        EXPECT_EQ(loaded.other_clients.count("110"), 0u) << c.slot;
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{std::string("client 110: stored values not used: ") + c.reason});
    }
}

// Such a folder came from an older launcher or a hand-made file; kept, it would fail every save of the page.
TEST(ConfigStoreLoad, AGameFolderThePageCouldNotSaveIsNotUsed) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "config.json";
    const std::string text =
        config_text(R"("other_clients":{"311":{"install_dir":"/etc","manifest_url":"https://cdn.test/m"}})");
    nlohmann::json stored = nlohmann::json::parse(text);
    // Set after parsing because the text already has an "install_dir"; the bad slot folder could
    // be passed as an extra member.
    stored["install_dir"] = "/";
    put(path, stored.dump());
    testing::CapturedLog log;
    const LauncherConfig loaded = load_config(path, e);
    EXPECT_EQ(loaded.install_dir, e.default_install_dir);
    EXPECT_EQ(loaded.other_clients.at("311").install_dir, e.default_install_dir);
    // The slot keeps its good manifest and loses just the folder, as 311 does not become active
    // here.
    EXPECT_EQ(loaded.other_clients.at("311").manifest_url, "https://cdn.test/m");
    EXPECT_EQ(validate_config(loaded, e), std::nullopt);
    // The order is fixed too: the active client's value is reported before those of the slots,
    // whose messages carry the slot's id.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "config.json: stored value not used: " + unfit_folder_said("/"),
                  "config.json: stored value not used: other_clients.311: " + unfit_folder_said("/etc")}));
}

// A config.json written by an older launcher or by hand that breaks one of today's checks: loading brings the
// value back to one the checks accept and logs why, so the page's next save is not refused for a field the
// player never touched. The other values stay as stored.
TEST(ConfigStoreLoad, EachStoredValueTheChecksWouldRefuseIsBroughtBackAndLogged) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "config.json";
    // 5000 bytes, above the limit of 4096 for one text.
    const std::string long_text(5000, 'a');
    using Json = nlohmann::json;
    // Ids run from "100" upwards, all three digits long, so their order as text equals their order
    // as numbers and it is plain which slots come first. The tail makes the folders long when a
    // case needs weight and is empty otherwise.
    const auto slots = [](int count, const std::string& folder_tail) {
        Json out = Json::object();
        for (int i = 0; i < count; ++i) {
            out[std::to_string(100 + i)] = {{"install_dir", "/g" + std::to_string(i) + folder_tail},
                                            {"manifest_url", "https://cdn.test/m"}};
        }
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        std::string logged;  // the check's text, as the page's save would have been refused
        std::function<bool(const LauncherConfig&)> mended;
    };
    // Each row spoils one thing and must give one message. An out-of-range number goes to the
    // nearest bound (0 to 1, 500 to 32), a bad text to its default, and surplus slots are dropped
    // until 16 remain. In the last row each folder is about 4000 bytes and allowed on its own, but
    // the sixteen come to 64070 bytes before keys and manifests are added, which takes the whole
    // over 65536; some slots go, and the rest stay.
    const Case cases[] = {
        {"long install_dir", [&](Json& c) { c["install_dir"] = "/" + long_text; }, "install_dir длиннее 4096 байт",
         [&](const LauncherConfig& c) { return c.install_dir == e.default_install_dir; }},
        {"long manifest_url", [&](Json& c) { c["manifest_url"] = "https://cdn.test/" + long_text; },
         "manifest_url длиннее 4096 байт",
         [&](const LauncherConfig& c) { return c.manifest_url == e.default_manifest_url; }},
        {"long api_base", [&](Json& c) { c["api_base"] = "https://site.test/" + long_text; },
         "api_base длиннее 4096 байт", [&](const LauncherConfig& c) { return c.api_base == e.default_site_base; }},
        {"long server_host", [&](Json& c) { c["server_host"] = long_text; }, "server_host длиннее 4096 байт",
         [&](const LauncherConfig& c) { return c.server_host == e.game_server_host; }},
        {"long language", [&](Json& c) { c["language"] = long_text; }, "language длиннее 4096 байт",
         [](const LauncherConfig& c) { return c.language == "en"; }},
        // Switched back to the live client, the former id keeps the former values as a slot: too long an id.
        {"long client", [&](Json& c) { c["client"] = long_text; }, "other_clients длиннее 4096 байт",
         [](const LauncherConfig& c) { return c.client == "110" && c.other_clients.empty(); }},
        {"untrusted manifest_url", [](Json& c) { c["manifest_url"] = "https://evil.test/m"; },
         "недоверенный manifest_url: https://evil.test/m",
         [&](const LauncherConfig& c) { return c.manifest_url == e.default_manifest_url; }},
        {"untrusted api_base", [](Json& c) { c["api_base"] = "http://site.test"; },
         "недоверенный api_base: http://site.test",
         [&](const LauncherConfig& c) { return c.api_base == e.default_site_base; }},
        {"relative install_dir", [](Json& c) { c["install_dir"] = "games"; },
         "install_dir должен быть абсолютным путём",
         [&](const LauncherConfig& c) { return c.install_dir == e.default_install_dir; }},
        {"NUL in install_dir", [](Json& c) { c["install_dir"] = std::string("/g\0/x", 5); },
         "install_dir содержит символ NUL",
         [&](const LauncherConfig& c) { return c.install_dir == e.default_install_dir; }},
        {"system install_dir", [](Json& c) { c["install_dir"] = "/etc"; }, unfit_folder_said("/etc"),
         [&](const LauncherConfig& c) { return c.install_dir == e.default_install_dir; }},
        {"no downloads at once", [](Json& c) { c["concurrency"] = 0; }, "concurrency должен быть 1..32",
         [](const LauncherConfig& c) { return c.concurrency == 1; }},
        {"too many downloads at once", [](Json& c) { c["concurrency"] = 500; }, "concurrency должен быть 1..32",
         [](const LauncherConfig& c) { return c.concurrency == 32; }},
        {"unknown language", [](Json& c) { c["language"] = "de"; }, "неизвестный язык: de",
         [](const LauncherConfig& c) { return c.language == "en"; }},
        {"20 client slots", [&](Json& c) { c["other_clients"] = slots(20, ""); }, "other_clients: больше 16 клиентов",
         [](const LauncherConfig& c) { return c.other_clients.size() == 16 && c.other_clients.count("100") == 1; }},
        {"slot with an untrusted manifest",
         [](Json& c) {
             c["other_clients"] = {{"311", {{"install_dir", "/z"}, {"manifest_url", "https://evil.test/m"}}}};
         },
         "other_clients.311: недоверенный manifest_url: https://evil.test/m",
         [&](const LauncherConfig& c) {
             return c.other_clients.at("311") == ClientSlot{"/z", e.default_manifest_url, false};
         }},
        {"slot with a relative folder",
         [](Json& c) {
             c["other_clients"] = {{"311", {{"install_dir", "z"}, {"manifest_url", "https://cdn.test/m"}}}};
         },
         "other_clients.311: install_dir должен быть абсолютным путём",
         [&](const LauncherConfig& c) {
             return c.other_clients.at("311") == ClientSlot{e.default_install_dir, "https://cdn.test/m", false};
         }},
        {"16 slots of long folders", [&](Json& c) { c["other_clients"] = slots(16, "/" + long_text.substr(0, 4000)); },
         "конфигурация длиннее 65536 байт",
         [](const LauncherConfig& c) { return !c.other_clients.empty() && c.other_clients.size() < 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two values differ from what the bad ones are mended to, so it shows when a load falls
        // back to the fresh configuration instead of mending: sharpen is checked in each round
        // below.
        Json stored = Json::parse(config_text(R"("language":"ru","sharpen":1.5)"));
        c.spoil(stored);
        put(path, stored.dump());
        testing::CapturedLog log;
        const LauncherConfig loaded = load_config(path, e);
        // The point of mending: the result is one that a save of the page would accept unchanged.
        EXPECT_EQ(validate_config(loaded, e), std::nullopt);
        EXPECT_TRUE(c.mended(loaded));
        // A single message means that mending one value did not make another check fail in turn.
        EXPECT_EQ(log.messages(), std::vector<std::string>{"config.json: stored value not used: " + c.logged});
        // What broke no rule is kept.
        EXPECT_EQ(loaded.sharpen, 1.5f);
        EXPECT_EQ(loaded.server_port, 2106);
    }
}

// The file is in the pretty form, not the compact one the load tests compare, and the missing
// folders above it are made.
TEST(ConfigStoreWrite, FileFormCreatedFoldersAndAFailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const auto path = dir / "deep" / "folder" / "config.json";
    LauncherConfig c = default_config(e);
    ASSERT_TRUE(write_config(c, path).ok());
    EXPECT_EQ(slurp(path), *serialize_launcher_config_pretty(c));

    const std::string before = slurp(path);
    // The change makes the new text differ from the stored one; otherwise a write that went
    // through would look the same as one that left the old file alone.
    c.language = "ru";
    // A fault at the making of the file, during its writing and at the rename. The old bytes
    // survive all three, which holds when the new text goes to a file of its own and takes the old
    // one's place in a last step.
    for (platform::FileOp op : {platform::FileOp::create, platform::FileOp::write, platform::FileOp::rename}) {
        platform::ScopedFileFault fault(
            [op](platform::FileOp o, const std::filesystem::path&) { return o == op ? ENOSPC : 0; });
        auto r = write_config(c, path);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "запись " + path.string() + ": на диске нет места / no space left on the disk");
        EXPECT_EQ(slurp(path), before);
    }
    // The fault of the loop is gone here; the failure comes from the text itself, as the byte FF
    // cannot occur in UTF-8 and so not in the JSON either.
    c.install_dir = "/bad\xFF";
    EXPECT_EQ(write_config(c, path).error().display(), "path contains invalid UTF-8 characters");
}

// One error is returned, the first in a fixed order: manifest, site base, folder, number of
// downloads. The first row breaks all four and the next rows put them right from the left, so each
// shows which check speaks next.
TEST(ConfigStoreValidate, ChecksInOrder) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    LauncherConfig good = default_config(e);
    good.install_dir = "/home/player/Games/VyCindrel";
    EXPECT_EQ(validate_config(good, e), std::nullopt);
    struct Case {
        std::string manifest_url, api_base, install_dir;
        std::uint64_t concurrency;
        std::optional<std::string> error;
    };
    // C2 85 is a control character in UTF-8 and C2 A0 a no-break space: both begin with the same
    // byte, so the check has to decode the character and not judge single bytes. "C:/Games" counts
    // as relative on this system. The last four rows take the range at its edges: 0 and 33 are
    // refused, 1 and 32 accepted.
    const Case cases[] = {
        {"http://cdn.test/m", "https://site.test", "relative", 0, "недоверенный manifest_url: http://cdn.test/m"},
        {"https://cdn.test/m", "https://evil.test", "relative", 0, "недоверенный api_base: https://evil.test"},
        {"https://cdn.test/m", "https://site.test", "relative/dir", 0, "install_dir должен быть абсолютным путём"},
        {"https://cdn.test/m", "https://site.test", "C:/Games", 4, "install_dir должен быть абсолютным путём"},
        {"https://cdn.test/m", "https://site.test", "/", 0, unfit_folder_said("/")},
        {"https://cdn.test/m", "https://site.test", "/etc/", 4, unfit_folder_said("/etc/")},
        // A folder the player can neither see nor type whole, however it is written.
        {"https://cdn.test/m", "https://site.test", "/g\nx", 4, "install_dir содержит управляющий символ"},
        {"https://cdn.test/m", "https://site.test", "/g\tx", 4, "install_dir содержит управляющий символ"},
        {"https://cdn.test/m", "https://site.test", "/g\x7Fx", 4, "install_dir содержит управляющий символ"},
        {"https://cdn.test/m", "https://site.test", "/g\xC2\x85x", 4, "install_dir содержит управляющий символ"},
        {"https://cdn.test/m", "https://site.test", "/g\xC2\xA0x", 4, std::nullopt},  // a no-break space is text
        // Both shared temporary folders alike: a game folder may lie inside, never be one.
        {"https://cdn.test/m", "https://site.test", "/tmp", 4, unfit_folder_said("/tmp")},
        {"https://cdn.test/m", "https://site.test", "/var/tmp", 4, unfit_folder_said("/var/tmp")},
        {"https://cdn.test/m", "https://site.test", "/var/tmp/vy", 4, std::nullopt},
        {"https://cdn.test/m", "https://site.test", "/g", 0, "concurrency должен быть 1..32"},
        {"https://cdn.test/m", "https://site.test", "/g", 33, "concurrency должен быть 1..32"},
        {"https://cdn.test/m", "https://site.test", "/g", 1, std::nullopt},
        {"https://cdn.test/m", "https://site.test", "/g", 32, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh copy of the good configuration for each row, so no row inherits an error from
        // the one before.
        LauncherConfig cfg = good;
        cfg.manifest_url = c.manifest_url;
        cfg.api_base = c.api_base;
        cfg.install_dir = c.install_dir;
        cfg.concurrency = c.concurrency;
        EXPECT_EQ(validate_config(cfg, e), c.error) << c.install_dir << " " << c.concurrency;
    }
}

TEST(ConfigStoreValidate, OutsizedTextsANulAndOtherClientsAreRefused) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    LauncherConfig good = default_config(e);
    good.install_dir = "/home/player/Games/VyCindrel";
    // Ten mebibytes, shared by the rows and passed by reference; each row cuts off what it needs.
    const std::string huge(10 * 1024 * 1024, 'a');
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and get the long text as a
        // parameter.
        void (*change)(LauncherConfig&, const std::string& huge);
        std::optional<std::string> error;
    };
    // The limits include their last value: a slash and 4095 letters make 4096 bytes and pass, and
    // so do 16 slots with short folders. An error in a slot bears the slot's id in front, so the
    // player can tell it from one in the main fields.
    const Case cases[] = {
        {"long install_dir", [](LauncherConfig& c, const std::string& h) { c.install_dir = "/" + h; },
         "install_dir длиннее 4096 байт"},
        {"long manifest_url", [](LauncherConfig& c, const std::string& h) { c.manifest_url = "https://cdn.test/" + h; },
         "manifest_url длиннее 4096 байт"},
        {"long language", [](LauncherConfig& c, const std::string& h) { c.language = h; },
         "language длиннее 4096 байт"},
        {"NUL in install_dir", [](LauncherConfig& c, const std::string&) { c.install_dir = std::string("/g\0/x", 5); },
         "install_dir содержит символ NUL"},
        {"longest install_dir",
         [](LauncherConfig& c, const std::string& h) { c.install_dir = "/" + h.substr(0, 4095); }, std::nullopt},
        {"untrusted slot",
         [](LauncherConfig& c, const std::string&) {
             c.other_clients["311"] = {"/z", "https://evil.test/m", false};
         },
         "other_clients.311: недоверенный manifest_url: https://evil.test/m"},
        {"relative slot folder",
         [](LauncherConfig& c, const std::string&) {
             c.other_clients["311"] = {"z", "https://cdn.test/m", false};
         },
         "other_clients.311: install_dir должен быть абсолютным путём"},
        {"good slot",
         [](LauncherConfig& c, const std::string&) {
             c.other_clients["311"] = {"/z", "https://cdn.test/m", true};
         },
         std::nullopt},
        {"unknown language", [](LauncherConfig& c, const std::string&) { c.language = "de"; }, "неизвестный язык: de"},
        {"interface language", [](LauncherConfig& c, const std::string&) { c.language = "uk"; }, std::nullopt},
        // Every slot within its own limits, yet together ten megabytes.
        {"2,500 slots",
         [](LauncherConfig& c, const std::string& h) {
             // 2500 folders of 4001 bytes make about ten million bytes. The answer is the number
             // of slots, not the total size, so the count is checked first.
             for (int i = 0; i < 2500; ++i)
                 c.other_clients[std::to_string(i)] = {"/" + h.substr(0, 4000), "https://cdn.test/m", false};
         },
         "other_clients: больше 16 клиентов"},
        {"16 slots of long folders",
         [](LauncherConfig& c, const std::string& h) {
             // Within the limit of 16 slots, and each folder is below 4096 bytes, but the folders
             // alone come to 64016 bytes; keys and manifests carry the total over the limit of
             // 65536.
             for (int i = 0; i < 16; ++i)
                 c.other_clients[std::to_string(i)] = {"/" + h.substr(0, 4000), "https://cdn.test/m", false};
         },
         "конфигурация длиннее 65536 байт"},
        {"16 slots of short folders",
         [](LauncherConfig& c, const std::string&) {
             for (int i = 0; i < 16; ++i)
                 c.other_clients[std::to_string(i)] = {"/g" + std::to_string(i), "https://cdn.test/m", false};
         },
         std::nullopt},
        {"long slot id quoted short",
         [](LauncherConfig& c, const std::string& h) {
             // The id goes into the error message, so it is cut to 256 letters and an ellipsis
             // there; quoted whole it would add 4000 bytes to the text shown.
             c.other_clients[h.substr(0, 4000)] = {"z", "https://cdn.test/m", false};
         },
         "other_clients." + std::string(256, 'a') + "…: install_dir должен быть абсолютным путём"},
    };
    for (const Case& c : cases) {
        LauncherConfig cfg = good;
        c.change(cfg, huge);
        EXPECT_EQ(validate_config(cfg, e), c.error) << c.name;
    }
}

TEST(ConfigStoreTrust, UrlRuleTable) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    // The refused rows are forms that a loose comparison would take for the known host: a dot, a
    // query or a fragment right after it, a user name before it, or the host's name used as the
    // user or the path of another address. In the last row "@" comes after the first slash, where
    // it is part of the path and does no harm.
    const std::pair<const char*, bool> cases[] = {
        {"https://site.test", true},
        {"https://site.test:8443/api/x?y#z", true},
        {"https://site.test/", true},
        {"http://site.test", false},
        {"HTTPS://site.test", false},
        {"https://Site.test", false},
        {"https://", false},
        {"https://site.test.", false},
        {"https://site.test?x", false},
        {"https://site.test#x", false},
        {"https://user@site.test/", false},
        {"https://site.test:x@evil.test/", false},
        {"https://site.test@evil.test", false},
        {"https://site.test:80x/", false},
        {"https://evil.test/https://site.test", false},
        {"https://localhost:4443/manifest.json", true},
        {"https://site.test/path@x", true},
    };
    for (const auto& [url, trusted] : cases) EXPECT_EQ(is_trusted_url(url, e), trusted) << url;
}

TEST(ConfigStoreInstalledClient, ConfiguredFolderThenDefault) {
    TempDir dir;
    const Endpoints e = test_endpoints(dir.path());
    const char* saved = std::getenv("APPDATA");
    // Copied into a string because the pointer from getenv may no longer hold after the setenv
    // that follows.
    const std::optional<std::string> saved_value = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("APPDATA", (dir / "roaming").c_str(), 1);
    const auto configured = dir / "configured";
    // The text has a folder and an unknown key but none of the other fields that load_config
    // needs, so this search reads the folder by itself and is content with an incomplete file.
    put(dir / "roaming" / "uk.tarnwick.vylauncher" / "config.json",
        R"({"install_dir":")" + configured.string() + R"(","whatever":1})");
    // The folder is configured, but neither it nor the default one holds a client yet: a path in
    // the file is not enough.
    EXPECT_EQ(read_install_dir_from_config(e), std::nullopt);

    // With a client in the default folder alone, the configured folder is passed over and the
    // default one answers.
    put(std::filesystem::path(e.default_install_dir) / "system" / "Vy.exe", "x");
    EXPECT_EQ(read_install_dir_from_config(e), std::filesystem::path(e.default_install_dir));

    // Now both folders hold a client and the configured one wins.
    put(configured / "system" / "Vy.exe", "x");
    EXPECT_EQ(read_install_dir_from_config(e), configured);
    // A folder bearing the program's name is no client; the check asks for a file, not for mere
    // existence.
    std::filesystem::create_directories(dir / "folder_exe" / "system" / "Vy.exe");
    EXPECT_FALSE(is_client_dir(dir / "folder_exe"));

    // Puts the variable back for the tests that follow, and removes it if it was unset before. The
    // checks above are EXPECTs, so one that fails does not leave the test before this point.
    if (saved_value)
        setenv("APPDATA", saved_value->c_str(), 1);
    else
        unsetenv("APPDATA");
}

}  // namespace vy
