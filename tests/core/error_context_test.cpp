#include "src/core/error_context.h"

#include "platform/file_ops.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/private_mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace vy {
namespace fs = std::filesystem;

TEST(ErrorContext, TemplatesTable) {
    struct Case {
        ContextKind kind;
        std::string arg, text;
    };
    const Case cases[] = {
        {ContextKind::read, "/g/system/User.ini", "чтение /g/system/User.ini"},
        {ContextKind::write, "/g/system/Option.ini", "запись /g/system/Option.ini"},
        {ContextKind::replace, "/g/a", "замена /g/a"},
        {ContextKind::copy, "/g/a", "копирование /g/a"},
        {ContextKind::create, "/g/a", "создание /g/a"},
        {ContextKind::open, "/g/a", "открытие /g/a"},
        {ContextKind::parse, "/g/system/User.ini", "разбор /g/system/User.ini"},
        {ContextKind::unpack, "a.zst", "распаковка a.zst"},
        {ContextKind::hash, "system/Vy.exe", "хеш system/Vy.exe"},
        {ContextKind::download, "https://cdn/l", "скачивание https://cdn/l"},
        {ContextKind::reshade_on, "/g/d3d9.dll", "включение ReShade: /g/d3d9.dll"},
        {ContextKind::reshade_off, "/g/d3d9.dll", "выключение ReShade: /g/d3d9.dll"},
        {ContextKind::elevated_start, "/g/Vy", "не удалось запустить с повышением прав: /g/Vy"},
        {ContextKind::unsafe_path, "../x", "небезопасный путь: ../x"},
        {ContextKind::missing_language, "ru / en", "в [LanguageSet] нет языка ru / en"},
        {ContextKind::write, "/игры/Клиент/Option.ini", "запись /игры/Клиент/Option.ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(context_text(c.kind, c.arg), c.text);
    const std::string names[] = {"ru", "en"};
    EXPECT_EQ(language_list(names), "ru / en");
}

TEST(ErrorContext, WrapsFailuresOnlyAndOnlyTheOuterTextShows) {
    const std::filesystem::path option = "/games/Vy/system/Option.ini";
    Result<int> failed = Error("Input/output error (os error 5)");
    auto wrapped = path_context(std::move(failed), ContextKind::write, option);
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error().display(), "запись /games/Vy/system/Option.ini");
    EXPECT_EQ(wrapped.error().chain(), "запись /games/Vy/system/Option.ini: Input/output error (os error 5)");

    auto outer = path_context(std::move(wrapped), ContextKind::elevated_start, std::string("/games/Vy/system/Vy"));
    EXPECT_EQ(outer.error().display(), "не удалось запустить с повышением прав: /games/Vy/system/Vy");

    auto passed = path_context(Result<std::string>(std::string()), ContextKind::read, option);
    ASSERT_TRUE(passed.ok());
    EXPECT_EQ(*passed, "");

    auto missing = path_context(std::optional<int>{}, ContextKind::missing_language, std::string("ru / en"));
    EXPECT_EQ(missing.error().display(), "в [LanguageSet] нет языка ru / en");
    EXPECT_EQ(missing.error().source(), nullptr);
    EXPECT_EQ(*path_context(std::optional<int>{7}, ContextKind::read, option), 7);
}

// The causes a player can act on are named after the context, however deep the system's error lies; any
// other cause, and a link refused in the player's words already, add nothing.
TEST(ErrorContext, TheCauseAPlayerCanActOnFollowsTheContext) {
    const std::string part = "/games/Vy/system/Vy.exe.part";
    struct Case {
        int code;
        std::string text;
    };
    const Case cases[] = {
        {EACCES, "создание " + part + ": нет прав доступа / no permission"},
        {EPERM, "создание " + part + ": нет прав доступа / no permission"},
        {EROFS, "создание " + part + ": диск только для чтения / the disk is read-only"},
        {ENOSPC, "создание " + part + ": на диске нет места / no space left on the disk"},
        {EDQUOT, "создание " + part + ": на диске нет места / no space left on the disk"},
        {EBUSY, "создание " + part + ": этот файл записывает другой лаунчер / another launcher is writing this file"},
        {ESTALE, "создание " + part +
                     ": файл изменила другая программа, пока он записывался / the file was changed by another "
                     "program while it was written"},
        {EIO, "создание " + part},
        {ENOENT, "создание " + part},
    };
    for (const Case& c : cases) {
        const Error system = platform::os_error(c.code);
        EXPECT_EQ(with_context(system, context_text(ContextKind::create, part)).display(), c.text) << c.code;
        // Beneath a text of the launcher's own, and under a second context.
        const Error deeper = system.wrap("/games/Vy");
        auto twice = path_context(Result<int>(with_context(deeper, "копирование /a")), ContextKind::create, part);
        EXPECT_EQ(twice.error().display(), c.text) << c.code;
        // The system's own message stays for the log.
        EXPECT_THAT(twice.error().chain(), ::testing::EndsWith(platform::os_error_text(c.code)));
    }
    const Error link_out = link_out_of_game_folder("system/Vy.exe");
    EXPECT_EQ(with_context(link_out, "создание " + part).display(), link_out.display());
}

// What a failure was is read from the error, never from its text: a text that only looks like the system's
// own (a site's message, a path the manifest named) gives no cause, however it ends.
TEST(ErrorContext, ACauseComesFromTheErrorNeverFromItsText) {
    const std::string context = "чтение /g/system/vy.ini";
    const std::string looks_led_out =
        "data/a: ссылка ведёт за пределы папки игры / a link leads out of the game folder";
    struct Case {
        std::string name;
        Error error;
        std::string text;
    };
    const Case cases[] = {
        {"a site's message ending as the system's", Error("disk full (os error 28)"), context},
        {"an unsafe path named as a link out", Error(context_text(ContextKind::unsafe_path, looks_led_out)), context},
        {"the system's error beneath two texts", platform::os_error(ENOSPC).wrap("a").wrap("b"),
         context + ": на диске нет места / no space left on the disk"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_context(c.error, context).display(), c.text) << c.name;
}

// A folder the launcher cannot write, for each cause a player can act on, met on each road that writes in
// the game folder or the launcher's own: the answer names the cause and the place. Root may write anywhere,
// so each cause is made as a player would meet it: a read-only mount, a full disk (a small tmpfs filled up),
// and a folder of another user, written as the unprivileged user. The mounts need a mount namespace of the
// test's own.
class CauseOnTheRoads : public testing::CdnCommandTest {
protected:
    CauseOnTheRoads() : CdnCommandTest("vy_cause") {}
    void SetUp() override {
        if (!testing::in_private_mounts()) return;
        make_state();
        cdn_.manifest().version = "1.0.0";
        cdn_.add_file("system/Vy.exe", "game executable")
            .add_file("data/pack.bin", std::string(100'000, 'p'), testing::CdnFileOptions::zstd());
        cdn_.publish();
    }
    using Json = nlohmann::json;
    Json get_config() { return Json::parse(call("get_config").json); }
};

TEST_F(CauseOnTheRoads, EveryRoadThatWritesSaysWhyItCannot) {
    if (!testing::in_private_mounts()) return testing::rerun_in_private_mounts();
    const auto nobody = testing::nobody_uid();
    if (!nobody) GTEST_SKIP() << "no unprivileged user \"nobody\" here";
    // Root's folders (mode 0755) are open to "nobody" to walk, not to write; the launcher reads the test
    // authority as any player's launcher reads the system's.
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::permissions(cdn_.ca_file().parent_path(), fs::perms(0755));

    struct Cause {
        std::string name;
        std::string text;
        // Readies `place` before the road puts its folders there, then makes it unwritable.
        std::function<std::optional<testing::TestMount>(const fs::path&)> mount;
        std::function<bool(const fs::path&, std::optional<testing::TestMount>&)> seal;
        bool as_nobody = false;
    };
    const Cause causes[] = {
        {"no permission", "нет прав доступа / no permission",
         [](const fs::path& place) {
             fs::create_directories(place);
             return std::optional<testing::TestMount>();
         },
         [](const fs::path&, std::optional<testing::TestMount>&) { return true; }, true},
        {"read-only disk", "диск только для чтения / the disk is read-only",
         [](const fs::path& place) { return std::optional(testing::TestMount::bound(place)); },
         [](const fs::path&, std::optional<testing::TestMount>& mount) { return mount->make_read_only(); }},
        {"full disk", "на диске нет места / no space left on the disk",
         [](const fs::path& place) { return std::optional(testing::TestMount::small_tmpfs(place, 256 * 1024)); },
         [](const fs::path& place, std::optional<testing::TestMount>&) { return testing::fill_disk(place); }},
    };
    struct Road {
        std::string name;
        std::function<void(const fs::path&)> prepare;
        std::function<testing::Answer(const fs::path&)> run;
    };
    const Road roads[] = {
        // The player's own case: the folders are there, the first file is not.
        {"a first install into the game folder",
         [](const fs::path& place) { fs::create_directories(place / "Client" / "system"); },
         [&](const fs::path& place) {
             state_->launcher_config.with([&](LauncherConfig& c) { c.install_dir = (place / "Client").string(); });
             return call("start_update");
         }},
        // The folder the player chose, made by the first install.
        {"a first install into a folder chosen anew", [](const fs::path&) {},
         [&](const fs::path& place) {
             state_->launcher_config.with([&](LauncherConfig& c) { c.install_dir = (place / "Chosen").string(); });
             return call("start_update");
         }},
        {"a settings write", [](const fs::path&) {},
         [&](const fs::path& place) {
             state_->config_path = place / "launcher" / "config.json";
             // The test CDN's address is no host a saved configuration may name.
             Json config = get_config();
             config["manifest_url"] = "https://cdn.test/manifest.json";
             return call("save_config", Json{{"config", config}});
         }},
    };
    const fs::path config_path = state_->config_path;
    for (const Cause& cause : causes) {
        for (const Road& road : roads) {
            SCOPED_TRACE(cause.name + ", " + road.name);
            state_->config_path = config_path;
            const fs::path place = dir_ / (cause.name + " " + road.name);
            auto mounted = cause.mount(place);
            if (mounted && mounted->unavailable()) GTEST_SKIP() << *mounted->unavailable();
            road.prepare(place);
            if (!cause.seal(place, mounted)) {
                if (mounted && mounted->unavailable()) GTEST_SKIP() << *mounted->unavailable();
                FAIL() << place << " could not be made unwritable";
            }
            std::optional<testing::Answer> answer;
            if (cause.as_nobody) {
                const testing::EffectiveUser player(*nobody);
                ASSERT_TRUE(player.changed()) << std::strerror(errno);
                answer = road.run(place);
            } else {
                answer = road.run(place);
            }
            ASSERT_FALSE(answer->ok) << answer->json;
            const std::string text = testing::rejection_text(*answer);
            EXPECT_THAT(text, ::testing::HasSubstr(place.string()));
            EXPECT_THAT(text, ::testing::EndsWith(": " + cause.text));
        }
    }
}

}  // namespace vy
