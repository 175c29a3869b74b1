#include "src/core/error_context.h"

#include <gtest/gtest.h>

namespace vy {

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
    Result<int> failed = Error("Permission denied (os error 13)");
    auto wrapped = path_context(std::move(failed), ContextKind::write, option);
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error().display(), "запись /games/Vy/system/Option.ini");
    EXPECT_EQ(wrapped.error().chain(), "запись /games/Vy/system/Option.ini: Permission denied (os error 13)");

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

}  // namespace vy
