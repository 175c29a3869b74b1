#include "src/launch/language_commands.h"

#include "platform/file_ops.h"
#include "src/launch/client_language.h"
#include "src/core/config_store.h"
#include "src/updates/manifest_fetch.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/file_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::CdnFileOptions;
using testing::FileFault;
using testing::TestCdn;

const std::string header(localization_header_size, 'H');
const std::string modern_body = "[LanguageSet]\n7=russia\n[Main]\nLanguage=2\nRussia_Code=ru\n";

CdnFileOptions pack(const char* group) {
    CdnFileOptions o;
    o.file_class = "optional";
    o.group = group;
    return o;
}

class LanguageCommands : public testing::CdnCommandTest {
protected:
    LanguageCommands() : CdnCommandTest("vy_lang") {}
    void SetUp() override {
        cdn_.add_file("system/Vy.exe", "game executable")
            .add_file("system/Client.dll", "the client's library")
            .add_file("system/SysString-eu.dat", std::string(40'000, 'e'), pack("lang-en"))
            .add_file("system/SysString-ua.dat", std::string(40'000, 'u'), pack("lang-ua"))
            .add_file("system/ua-font.dat", "ukrainian glyphs", pack("lang-ua"));
        cdn_.publish();
        make_state();
        state_->launcher_config.with([](LauncherConfig& c) { c.language = "ru"; });
        // An installed client whose update (a new program) is still to come.
        testing::put_file(install_ / "system" / "Client.dll", "the client's library");
        write_localization(modern_body);
    }
    void write_localization(const std::string& body) {
        testing::put_file(install_ / "system" / "Localization.ini", scramble_localization(header, body));
    }
    std::string localization_body() {
        return unscramble_localization(*testing::file_contents(install_ / "system" / "Localization.ini"));
    }
    Answer set_language(const std::string& lang) { return call("set_client_language", {{"lang", lang}}); }

    // The English pack's download stalled after its first 1,000 bytes, and an update asked for behind it
    // (after `meanwhile`, when given).
    std::pair<std::future<Answer>, std::future<Answer>> update_behind_a_stalled_pack(
        const std::function<void()>& meanwhile = {}) {
        const fs::path en_part = install_ / "system" / "SysString-eu.dat.part";
        cdn_.set_fault("system/SysString-eu.dat", FileFault::stall(1'000));
        state_->launcher_config.with([](LauncherConfig& c) { c.concurrency = 1; });
        auto language = std::async(std::launch::async, [this] { return set_language("en"); });
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(en_part) && fs::file_size(en_part) == 1'000; }));
        if (meanwhile) meanwhile();
        auto update = std::async(std::launch::async, [this] { return call("start_update"); });
        return {std::move(language), std::move(update)};
    }
    // As config.json holds it: loading would bring the test's own manifest address back to the default.
    std::string stored_language() {
        return deserialize_launcher_config(*platform::read_file(state_->config_path))->language;
    }
    std::vector<std::string> folder_files() {
        std::vector<std::string> names;
        if (!fs::exists(install_)) return names;
        for (const auto& item : fs::recursive_directory_iterator(install_)) {
            if (!item.is_directory()) names.push_back(item.path().lexically_relative(install_).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LanguageCommands, UkrainianIsOfferedWhenInstalledOrWhenTheCachedManifestCanBringIt) {
    EXPECT_EQ(call("game_languages").json, R"(["ru","en"])");  // no manifest is fetched for the answer
    EXPECT_EQ(cdn_.server().request_count(), 0u);
    ASSERT_TRUE(fetch_manifest(*state_));
    EXPECT_EQ(call("game_languages").json, R"(["ru","en","ua"])");

    // A client whose language file has no Ukrainian slot is never offered it.
    write_localization("[LanguageSet]\n1=russia\n[Main]\nLanguage=1\n");
    EXPECT_EQ(call("game_languages").json, R"(["ru","en"])");

    // An installed set needs no manifest.
    state_->manifest_cache.set(std::nullopt);
    write_localization(modern_body);
    testing::put_file(install_ / "system" / "SysString-ua.dat", "x");
    EXPECT_EQ(call("game_languages").json, R"(["ru","en","ua"])");
}

TEST_F(LanguageCommands, SwitchingToUkrainianDownloadsThePackStoresAndAppliesTheChoice) {
    const Answer a = set_language("ua");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(testing::file_contents(install_ / "system" / "SysString-ua.dat"),
              cdn_.contents("system/SysString-ua.dat"));
    EXPECT_EQ(testing::file_contents(install_ / "system" / "ua-font.dat"), "ukrainian glyphs");
    EXPECT_FALSE(fs::exists(install_ / "system" / "SysString-eu.dat"));
    EXPECT_EQ(state_->launcher_config.copy().language, "ua");
    EXPECT_EQ(stored_language(), "ua");
    EXPECT_EQ(localization_body(), "[LanguageSet]\n7=russia\n[Main]\nLanguage=7\nRussia_Code=ua\n");
    EXPECT_GT(events().size(), 0u);

    // Russian needs nothing; English fetches its own pack once.
    const std::size_t before = file_requests();
    ASSERT_TRUE(set_language("ru").ok);
    EXPECT_EQ(file_requests(), before);
    EXPECT_EQ(stored_language(), "ru");
    ASSERT_TRUE(set_language("en").ok);
    EXPECT_EQ(file_requests(), before + 1);
    EXPECT_EQ(localization_body(), "[LanguageSet]\n7=russia\n[Main]\nLanguage=7\nRussia_Code=eu\n");
    ASSERT_TRUE(set_language("en").ok);
    EXPECT_EQ(file_requests(), before + 1);
}

// A folder with no client in it (nothing, or only what the launcher left there) gets no pack: the choice is
// stored and the install brings its files. Ukrainian is not refused for files the install is still to bring.
TEST_F(LanguageCommands, WithNoClientInTheFolderTheChoiceIsStoredAndNothingFetched) {
    ASSERT_TRUE(fetch_manifest(*state_));  // as the start's check leaves it
    const struct {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
    } folders[] = {
        {"no folder", {}},
        {"the launcher's own files",
         {{"_launcher/installed-manifest.txt", "0"},
          {"system/Vy.exe.part", "game"},
          {"system/SysString-eu.dat", std::string(40'000, 'e')}}},
        {"a Ukrainian pack fetched before the client",
         {{"system/SysString-ua.dat", std::string(40'000, 'u')}, {"system/ua-font.dat", "ukrainian glyphs"}}},
    };
    for (const auto& folder : folders) {
        fs::remove_all(install_);
        for (const auto& [path, contents] : folder.files) testing::put_file(install_ / path, contents);
        const std::vector<std::string> before = folder_files();
        for (const std::string lang : {"en", "ua", "uk", "ru"}) {
            SCOPED_TRACE(folder.name + ", " + lang);
            const Answer a = set_language(lang);
            EXPECT_EQ(a.json, "null");
            EXPECT_EQ(stored_language(), lang);
        }
        for (const char* group : {"lang-en", "lang-ua"}) {
            SCOPED_TRACE(folder.name + ", " + group);
            EXPECT_TRUE(download_language_pack(app_, *state_, install_, group, 0));
        }
        EXPECT_EQ(folder_files(), before) << folder.name;
    }
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_EQ(events().size(), 0u);

    // Ukrainian from a manifest that cannot bring it is refused as before.
    std::erase_if(cdn_.manifest().files, [](const FileEntry& e) { return e.group == "lang-ua"; });
    cdn_.publish();
    ASSERT_TRUE(fetch_manifest(*state_));
    EXPECT_EQ(testing::rejection_text(set_language("ua")),
              "В клиенте нет украинского набора / Ukrainian files are not installed");
    EXPECT_EQ(stored_language(), "ru");
}

// Only a language code is stored: any other text would be copied into every settings answer, and one
// past the field's limit would make every later save of the settings fail.
TEST_F(LanguageCommands, OnlyALanguageCodeIsStored) {
    const std::string huge(10 * 1024 * 1024, 'x');
    const struct {
        std::string lang;
        std::string text;
    } cases[] = {
        {"de", "неизвестный язык: de"},
        {"RU", "неизвестный язык: RU"},
        {"", "неизвестный язык: "},
        {huge, "неизвестный язык: " + std::string(256, 'x') + "…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::rejection_text(set_language(c.lang)), c.text);
        EXPECT_EQ(state_->launcher_config.copy().language, "ru");
    }
    EXPECT_EQ(localization_body(), modern_body);
    // The page's interface code for Ukrainian is a code the client reads.
    ASSERT_TRUE(set_language("uk").ok);
    EXPECT_EQ(stored_language(), "uk");
}

TEST_F(LanguageCommands, UkrainianIsRefusedWhenThePackCannotBeHad) {
    cdn_.serve_manifest(TestCdn::manifest_path, "{}", "not a signature");
    const Answer a = set_language("ua");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(testing::rejection_text(a), "В клиенте нет украинского набора / Ukrainian files are not installed");
    EXPECT_EQ(state_->launcher_config.copy().language, "ru");
    EXPECT_FALSE(fs::exists(state_->config_path));
    EXPECT_EQ(localization_body(), modern_body);
}

TEST_F(LanguageCommands, ACompletePackDownloadsNothing) {
    for (const char* path : {"system/SysString-ua.dat", "system/ua-font.dat"}) {
        testing::put_file(install_ / path, cdn_.contents(path));
    }
    ASSERT_TRUE(download_language_pack(app_, *state_, install_, "lang-ua", 0));
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_EQ(events().size(), 0u);
}

TEST_F(LanguageCommands, ConfigurationThatCannotBeWrittenEndsTheCommandWithItsError) {
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& path) {
        return op != platform::FileOp::read && path == state_->config_path ? ENOSPC : 0;
    });
    const auto expected = write_config(state_->launcher_config.copy(), state_->config_path);
    ASSERT_FALSE(expected);
    const Answer a = set_language("en");
    EXPECT_EQ(testing::rejection_text(a), expected.error().display());
    EXPECT_EQ(state_->launcher_config.copy().language, "en");  // kept in memory
    EXPECT_EQ(file_requests(), 0u);
}

TEST_F(LanguageCommands, CancelledUkrainianPackRefusesCancelledEnglishPackIsOnlyLogged) {
    const fs::path ua_part = install_ / "system" / "SysString-ua.dat.part";
    cdn_.set_fault("system/SysString-ua.dat", FileFault::stall(1'000));
    state_->launcher_config.with([](LauncherConfig& c) { c.concurrency = 1; });
    auto ua = std::async(std::launch::async, [&] { return set_language("ua"); });
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(ua_part) && fs::file_size(ua_part) == 1'000; }));
    ASSERT_TRUE(call("cancel_tasks").ok);
    const Answer refused = ua.get();
    EXPECT_EQ(testing::rejection_text(refused), "Загрузка языка отменена / Language download cancelled");
    EXPECT_EQ(state_->launcher_config.copy().language, "ru");
    EXPECT_TRUE(fs::exists(ua_part));  // kept for the next attempt

    testing::CapturedLog log;
    const fs::path en_part = install_ / "system" / "SysString-eu.dat.part";
    cdn_.set_fault("system/SysString-eu.dat", FileFault::stall(1'000));
    auto en = std::async(std::launch::async, [&] { return set_language("en"); });
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(en_part) && fs::file_size(en_part) == 1'000; }));
    ASSERT_TRUE(call("cancel_tasks").ok);
    const Answer stored = en.get();
    EXPECT_TRUE(stored.ok) << stored.json;
    EXPECT_EQ(stored_language(), "en");
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"набор EN не докачан: Загрузка языка отменена / Language download cancelled"});
}

// The start-up language call may be fetching a language pack when the player's update comes: the update
// waits for that short download and then runs, instead of being refused.
TEST_F(LanguageCommands, AnUpdateWaitsForARunningLanguagePackInsteadOfBeingRefused) {
    auto [language, update] = update_behind_a_stalled_pack();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(testing::eventually([&] { return state_->language_pack_running.raised(); }));

    // The stalled transfer breaks off; the pack resumes and completes, then the update runs.
    cdn_.set_fault("system/SysString-eu.dat", FileFault{});
    cdn_.server().release_stalls();
    const Answer pack = language.get();
    EXPECT_TRUE(pack.ok) << pack.json;
    const Answer updated = update.get();
    EXPECT_TRUE(updated.ok) << updated.json;
    EXPECT_EQ(updated.json, "null");
    EXPECT_EQ(testing::file_contents(install_ / "system" / "SysString-eu.dat"),
              cdn_.contents("system/SysString-eu.dat"));
    EXPECT_EQ(testing::file_contents(install_ / "system" / "Vy.exe"), "game executable");
}

// The page's own start-up update and a files command the player gave meanwhile both wait for the start-up
// language pack: each runs in its turn, in the order they came, and neither is refused.
TEST_F(LanguageCommands, FilesCommandsWaitingForTheLanguagePackRunInTheOrderTheyCame) {
    auto [language, update] = update_behind_a_stalled_pack();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(testing::eventually([&] { return state_->behind_language_pack.waiting() == 1; }));
    auto verify = std::async(std::launch::async, [this] { return call("verify_files"); });
    ASSERT_TRUE(testing::eventually([&] { return state_->behind_language_pack.waiting() == 2; }));

    cdn_.set_fault("system/SysString-eu.dat", FileFault{});
    cdn_.server().release_stalls();
    EXPECT_TRUE(language.get().ok);
    EXPECT_EQ(update.get().json, "null");
    const Answer verified = verify.get();
    ASSERT_TRUE(verified.ok) << verified.json;
    // It ran after the update: the files it found are the installed ones.
    EXPECT_EQ(nlohmann::json::parse(verified.json)["missing"], 0) << verified.json;
}

// A second pack asked for while the first downloads is turned away, and leaves the first one announced: an
// update asked for after it still waits for the first pack instead of being refused.
TEST_F(LanguageCommands, ASecondPackTurnedAwayLeavesTheUpdateWaitingForTheFirst) {
    testing::CapturedLog log;
    auto [language, update] = update_behind_a_stalled_pack([&] {
        const Answer second = set_language("en");
        EXPECT_TRUE(second.ok) << second.json;
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"набор EN не докачан: Обновление уже выполняется / Update already in progress"});
        EXPECT_TRUE(state_->language_pack_running.raised());
    });
    cdn_.set_fault("system/SysString-eu.dat", FileFault{});
    cdn_.server().release_stalls();
    EXPECT_TRUE(language.get().ok);
    const Answer updated = update.get();
    EXPECT_EQ(updated.json, "null");
    EXPECT_EQ(testing::file_contents(install_ / "system" / "Vy.exe"), "game executable");
}

// A cancel given while the update waits for the language pack falls on the pack, and cancels the waiting
// update too: it answers as cancelled and fetches nothing.
TEST_F(LanguageCommands, ACancelWhileAnUpdateWaitsForTheLanguagePackCancelsTheUpdateToo) {
    auto [language, update] = update_behind_a_stalled_pack();
    ASSERT_FALSE(HasFailure());
    // The update's wait has no outward sign; it has long begun by the time this pause is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(call("cancel_tasks").ok);
    cdn_.set_fault("system/SysString-eu.dat", FileFault{});
    cdn_.server().release_stalls();

    EXPECT_TRUE(language.get().ok);
    const Answer updated = update.get();
    EXPECT_EQ(updated.json, "null");
    EXPECT_FALSE(fs::exists(install_ / "system" / "Vy.exe"));
    EXPECT_TRUE(fs::exists(install_ / "system" / "SysString-eu.dat.part"));  // kept for the next attempt
}

}  // namespace
}  // namespace vy
