/*
 * Fills a test site with fixed content, so that the launcher's views have something to show
 * without a real backend. Each page is built as a JSON value, dumped to text and stored under its
 * request path; tickets and characters go through setters of their own. Nothing is kept here: the
 * site passed in holds the result. dump() throws on text that is not valid UTF-8, so the Russian
 * literals must stay in that encoding.
 */
#include "tests/programs/demo_site_content.h"

#include <nlohmann/json.hpp>

namespace vy::testing {

using Json = nlohmann::json;

namespace {

// Builds one news entry. Without a body the key stays and its value is null; the check comes first
// because a JSON string cannot be made from a null pointer.
Json note(const char* day, const char* category, const char* title, const char* body = nullptr) {
    return {{"day", day}, {"category", category}, {"title", title}, {"body", body ? Json(body) : Json()}};
}

}  // namespace

void add_demo_site_content(TestSite& site, const std::string& login) {
    // Entries run from the newest day to the oldest, and four of the seven have no body, so both
    // forms reach the view.
    site.set_page(
        "/api/patch-notes",
        Json{{"items",
              {note("2026-07-18", "GAMESERVER", "Исправлено выпадение предметов с рейдовых боссов",
                    "Шансы снова соответствуют таблицам."),
               note("2026-07-18", "GAMESERVER", "Ускорено появление монстров в Пепельных топях"),
               note("2026-07-18", "CLIENT", "Обновлены тексты заданий"),
               note("2026-07-17", "GAMESERVER", "Новые награды за осады", "Победители получают сундук завоевателя."),
               note("2026-07-17", "GAMESERVER", "Баланс умений Стража", "Снижено время восстановления щита."),
               note("2026-07-15", "SITE", "В кабинете появился склад"),
               note("2026-07-14", "LAUNCHER", "Лаунчер проверяет файлы быстрее")}}}
            .dump());
    // Dates only, no clock-relative times: two pictures of the page taken minutes apart read the same.
    site.set_page("/api/launcher/discord", Json{{"inviteCode", "vellmora"},
                                                {"inviteUrl", "https://discord.gg/vellmora"},
                                                {"members", 1480},
                                                {"online", 212},
                                                {"news",
                                                 {{{"id", "n1"},
                                                   {"author", "Хранитель"},
                                                   {"at", "2026-07-18T12:00:00Z"},
                                                   {"text", "Вечером перезапуск сервера с обновлением."}}}},
                                                {"events",
                                                 {{{"id", "e1"},
                                                   {"name", "Осада замка"},
                                                   {"start", "2027-03-20T18:00:00Z"},
                                                   {"interested", 12},
                                                   {"description", "Сбор у ворот за полчаса до начала."}}}}}
                                               .dump());
    // The third boss has neither "place" nor "state", so the page also carries a row without those
    // keys.
    site.set_page("/api/knowledge-base/bosses",
                  Json{{"live", true},
                       {"bosses",
                        {{{"id", 1},
                          {"n", "Моровой Змей"},
                          {"l", 80},
                          {"t", "grand"},
                          {"place", "Пепельные топи"},
                          {"state", {{"alive", true}, {"from", 0}, {"to", 0}}}},
                         {{"id", 2},
                          {"n", "Ледяной Страж"},
                          {"l", 72},
                          {"t", "grand"},
                          {"place", "Северный перевал"},
                          {"state", {{"alive", true}, {"from", 0}, {"to", 0}}}},
                         {{"id", 3}, {"n", "Каменный Вепрь"}, {"l", 60}, {"t", "grand"}}}}}
                      .dump());
    // Empty tables are spelled Json::array() because empty braces would not produce []. Only "pvp"
    // has a row.
    site.set_page(
        "/api/launcher/rankings",
        Json{{"pvp", {{{"rank", 1}, {"name", "Hero0"}, {"className", "Sentinel"}, {"level", 80}, {"pvp", 412}}}},
             {"pk", Json::array()},
             {"clans", Json::array()},
             {"olympiad", Json::array()},
             {"castles", Json::array()}}
            .dump());
    // A braced list becomes an object only if each element is a pair that starts with a string:
    // {40, 48} therefore stays the array [40,48], while the pairs around it form an object.
    site.set_page("/api/knowledge-base/leveling",
                  Json{{"places", {{{"n", "Пепельные топи"}, {"lv", {40, 48}}, {"xpKill", 1840}}}}}.dump());
    site.set_page("/api/launcher/notifications", Json{{"items", Json::array()}, {"cursor", 0}}.dump(), true);
    site.set_page(
        "/api/launcher/discord/invite",
        Json{{"url", "https://discord.gg/vellmora-hero"}, {"uses", 3}, {"invited", 2}, {"rewarded", 1}}.dump(), true);
    // The outer braces make this an array of one ticket; without them it would be a bare object.
    site.set_cabinet_tickets(Json{
        {{"id", 101},
         {"subject", "Не приходит награда за событие"},
         {"status", "IN_PROGRESS"},
         {"open", true},
         {"answered", true}}}.dump());
    // add_odd_accounts in local_services.cpp later sets the characters of the same login again,
    // repeating Ardent at 78 and Brisk at 61, so a changed name or level has to be changed there
    // too.
    site.set_characters(
        login, Json{{{"name", "Ardent"}, {"level", 78}, {"className", "Sentinel"}, {"online", false}, {"noble", true}},
                    {{"name", "Brisk"}, {"level", 61}, {"className", "Archer"}, {"online", false}, {"noble", false}}}
                   .dump());
}

}  // namespace vy::testing
