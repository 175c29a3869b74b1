#include "src/launch/client_language.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vy {
namespace {

const std::string header(localization_header_size, 'H');

std::filesystem::path localization(const std::filesystem::path& dir) { return dir / "system" / "Localization.ini"; }

void write_body(const std::filesystem::path& dir, const std::string& body) {
    std::filesystem::create_directories(dir / "system");
    ASSERT_TRUE(platform::write_file(localization(dir), scramble_localization(header, body)).ok());
}

std::string read_body(const std::filesystem::path& dir) {
    return unscramble_localization(*platform::read_file(localization(dir)));
}

class ClientLanguage : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir_ / "system"); }
    std::filesystem::path file() const { return localization(dir_.path()); }
    void write_body(const std::string& body) { vy::write_body(dir_.path(), body); }
    std::string body() const { return read_body(dir_.path()); }
    void add_set(const char* name) { ASSERT_TRUE(platform::write_file(dir_ / "system" / name, "x").ok()); }

    testing::TempDir dir_;
};

const std::string legacy = "[LanguageSet]\r\n1=russia\r\n2=europe\r\n3=english\r\n[Main]\r\nLanguage=1\r\n";
const std::string modern = "[LanguageSet]\n7=russia\n[Main]\nLanguage=2\nRussia_Code=ru\n";

}  // namespace

TEST_F(ClientLanguage, RewritesTheLegacyAndTheNewForm) {
    struct Case {
        std::string body, lang;
        std::vector<const char*> sets;
        std::string expected;
    };
    const Case cases[] = {
        {legacy, "en", {}, "[LanguageSet]\r\n1=russia\r\n2=europe\r\n3=english\r\n[Main]\r\nLanguage=2\r\n"},
        {legacy, "ru", {}, legacy},
        {"[languageset]\n5 = English \nLanguage=1", "en", {}, "[languageset]\n5 = English \nLanguage=5"},
        {"[LanguageSet]\n4=russia\nLanguage=\n", "uk", {}, "[LanguageSet]\n4=russia\nLanguage=4\n"},
        {modern, "uk", {"SysString-ua.dat"}, "[LanguageSet]\n7=russia\n[Main]\nLanguage=7\nRussia_Code=ua\n"},
        {modern, "uk", {}, "[LanguageSet]\n7=russia\n[Main]\nLanguage=7\nRussia_Code=ru\n"},
        {modern, "en", {"SysString-eu.dat"}, "[LanguageSet]\n7=russia\n[Main]\nLanguage=7\nRussia_Code=eu\n"},
        {"[LanguageSet]\n1=russia\n2=poland\nPoland_Code=ua\nLanguage=2",
         "uk",
         {"SysString-ua.dat"},
         "[LanguageSet]\n1=russia\n2=poland\nPoland_Code=ua\nLanguage=1"},
        {"[LanguageSet]\n1=russia\n2=poland\nPoland_Code=ua\nLanguage=1",
         "ua",
         {"SysString-ua.dat"},
         "[LanguageSet]\n1=russia\n2=poland\nPoland_Code=ua\nLanguage=2"},
        // A byte-order mark before the section's header hides nothing and stays.
        {"\xEF\xBB\xBF" + legacy,
         "en",
         {},
         "\xEF\xBB\xBF[LanguageSet]\r\n1=russia\r\n2=europe\r\n3=english\r\n[Main]\r\nLanguage=2\r\n"},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        vy::write_body(dir.path(), c.body);
        for (const char* set : c.sets) ASSERT_TRUE(platform::write_file(dir / "system" / set, "x").ok());
        auto r = apply_client_language(dir.path(), c.lang);
        ASSERT_TRUE(r.ok()) << c.lang << ": " << r.error().display();
        EXPECT_EQ(read_body(dir.path()), c.expected) << c.lang;
        EXPECT_TRUE(platform::read_file(localization(dir.path()))->starts_with(header));
    }
}

TEST_F(ClientLanguage, RefusalsLeaveTheFileUntouched) {
    struct Case {
        std::string body, lang, error;
    };
    const Case cases[] = {
        {legacy, "xx", "неизвестный язык: xx"},
        {legacy, "RU", "неизвестный язык: RU"},
        {legacy, "ua",
         "в клиенте нет украинского набора (Poland_Code=ua и файлы -ua) / Ukrainian files are not installed"},
        {modern, "en", "в клиенте нет английского набора (файлы -eu) / English files are not installed"},
        {"[LanguageSet]\n1=europe\nLanguage=1\nRussia_Code=ru", "ru", "в [LanguageSet] нет Russia"},
        {"[LanguageSet]\n1=russia\n[Other]\n3=english\nLanguage=1", "en", "в [LanguageSet] нет языка europe / english"},
        {"[LanguageSet]\n1=russia\nLang=1", "ru", "в Localization.ini не найдено Language="},
        {"[LanguageSet]\n1=russia\nLanguage=", "ru", "повреждённый Localization.ini"},
    };
    for (const Case& c : cases) {
        write_body(c.body);
        const std::string before = *platform::read_file(file());
        auto r = apply_client_language(dir_.path(), c.lang);
        ASSERT_FALSE(r.ok()) << c.lang;
        EXPECT_EQ(r.error().display(), c.error);
        EXPECT_EQ(*platform::read_file(file()), before);
    }
    ASSERT_TRUE(platform::write_file(file(), header).ok());
    EXPECT_EQ(apply_client_language(dir_.path(), "ru").error().display(), "Localization.ini короче ожидаемого");
    EXPECT_EQ(launch_lang_code(dir_.path(), "uk"), "ru");

    std::filesystem::remove(file());
    EXPECT_EQ(apply_client_language(dir_.path(), "ru").error().display(), "чтение " + file().string());
    write_body(legacy);
    platform::ScopedFileFault fault(
        [](platform::FileOp op, const std::filesystem::path&) { return op == platform::FileOp::rename ? EACCES : 0; });
    EXPECT_EQ(apply_client_language(dir_.path(), "en").error().display(),
              "запись " + file().string() + ": нет прав доступа / no permission");
    EXPECT_EQ(body(), legacy);
}

TEST_F(ClientLanguage, ReadersOfTheInstalledSets) {
    write_body("[LanguageSet]\n1=russia\n2=poland\nPoland_Code=ua\nLanguage=1");
    EXPECT_EQ(installed_client_languages(dir_.path()), (std::vector<std::string>{"ru", "en"}));
    EXPECT_TRUE(localization_supports_ua(dir_.path()));
    EXPECT_EQ(launch_lang_code(dir_.path(), "ua"), "ru");
    add_set("SysString-ua.dat");
    EXPECT_EQ(installed_client_languages(dir_.path()), (std::vector<std::string>{"ru", "en", "ua"}));
    EXPECT_EQ(launch_lang_code(dir_.path(), "uk"), "ua");
    EXPECT_EQ(launch_lang_code(dir_.path(), "en"), "en");
    EXPECT_EQ(launch_lang_code(dir_.path(), "de"), "ru");

    EXPECT_EQ(language_sets_available(dir_.path(), "en"), std::make_pair(true, true));
    EXPECT_EQ(language_sets_available(dir_.path(), "uk"), std::make_pair(false, true));
    EXPECT_EQ(language_sets_available(dir_.path(), "ru"), std::make_pair(false, true));
    std::filesystem::create_directories(dir_ / "system" / "SysString-eu.dat");  // a folder is not the set
    EXPECT_FALSE(english_set_present(dir_.path()));

    EXPECT_EQ(set_russia_code("a\nRussia_Code=ru", "ua"), "a\nRussia_Code=ua");
    EXPECT_EQ(set_russia_code("Russia_Code=\r\nx", "eu"), "Russia_Code=eu\r\nx");
    EXPECT_EQ(set_russia_code("no code", "eu"), std::nullopt);
    EXPECT_EQ(find_language_set_index("[LanguageSet]\n=russia\nx1=russia\n12=Russia", "russia"), "12");
}

}  // namespace vy
