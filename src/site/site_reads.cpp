/*
 * Fetches three small JSON documents from the site and turns them into records for the page. Patch
 * notes and the cabinet summary unwrap the reply with ok_data inside the read_plain_json callback,
 * and their failures reach the caller. The locale read goes through read_envelope instead and
 * turns a failure into an empty value. Only the cabinet summary needs a token, obtained before its
 * request is built.
 */
#include "src/site/site_reads.h"

#include "records/command_results.h"
#include "records/site_mappers.h"
#include "src/identity/access_token.h"
#include "src/site/site_proxy.h"
#include "src/net/site_request.h"

#include <chrono>

namespace vy {
namespace {

constexpr std::chrono::seconds locale_timeout{5};
constexpr std::chrono::seconds patch_notes_timeout{8};
constexpr std::chrono::seconds overview_timeout{10};

// The body's "data" when its "ok" is the boolean true (null when "data" is missing), in place: a large
// reply's values are not held twice; otherwise the body's "error" text, or "ошибка сервера".
Result<const nlohmann::json*> ok_data(const nlohmann::json& body) {
    // Static because the result is a pointer: a missing "data" needs an address that outlives the
    // call. The other pointer leads into body and is valid only while body lives.
    static const nlohmann::json none;
    if (body.is_object()) {
        const auto ok = body.find("ok");
        // A number or text in "ok" does not count as success: {"ok":1} ends in the general error,
        // while {"ok":false,"error":"x"} gives "x".
        if (ok != body.end() && ok->is_boolean() && ok->get<bool>()) {
            const auto data = body.find("data");
            return data == body.end() ? &none : &*data;
        }
        const auto error = body.find("error");
        if (error != body.end() && error->is_string()) return Error(error->get<std::string>());
    }
    return Error("ошибка сервера");
}

}  // namespace

std::string patch_notes_language(const std::optional<std::string>& lang) {
    // An empty optional equals neither text, so it is dereferenced only when it holds a value. The
    // match is exact: "EN" gives "ru".
    if (lang == "en" || lang == "uk") return *lang;
    return "ru";
}

Result<std::optional<std::string>> geo_locale(const Services& services, Configuration& configuration) {
    const SiteLink site = site_link(services, configuration);
    const auto data = read_envelope<LocaleData>(site, site.get("/locale").total_timeout(locale_timeout));
    // A failed read, a missing locale and an unlisted one such as "de" all fall through to the
    // empty result.
    if (data && data->locale && (data->locale == "ru" || data->locale == "en" || data->locale == "uk")) {
        return std::optional<std::string>(*data->locale);
    }
    return std::optional<std::string>();
}

Result<std::vector<PatchNote>> patch_notes(const Services& services, Configuration& configuration,
                                           const PatchNotesArgs& args) {
    // Reduced to one of three fixed codes first, so it can be joined to the URL below without
    // encoding.
    const std::string lang = patch_notes_language(args.lang);
    const SiteLink site = site_link(services, configuration);
    const HttpRequest request = HttpRequest::get(site.api_url("/api/patch-notes?grouped=0&limit=30&lang=" + lang))
                                    .total_timeout(patch_notes_timeout);
    return read_plain_json(site, request, "patch-notes",
                           [](const nlohmann::json& body) -> Result<std::vector<PatchNote>> {
                               auto data = ok_data(body);
                               if (!data) return std::move(data).error();
                               std::vector<PatchNote> notes;
                               // A null "data", or "items" that is missing or not an array, gives
                               // an empty list rather than an error.
                               if ((*data)->is_object()) {
                                   const auto items = (*data)->find("items");
                                   if (items != (*data)->end() && items->is_array()) {
                                       notes = read_patch_notes(items->get_ref<const nlohmann::json::array_t&>());
                                   }
                               }
                               return notes;
                           });
}

Result<MeOverview> me_overview(SessionParts parts) {
    auto token = current_access_token(parts, sign_in_needed_text);
    if (!token) return std::move(token).error();
    const SiteLink site = site_link(parts.services, parts.configuration);
    HttpRequest request = HttpRequest::get(site.api_url("/api/launcher/me/overview"));
    request.bearer(*token).total_timeout(overview_timeout);
    return read_plain_json(site, request, "кабинет", [](const nlohmann::json& body) -> Result<MeOverview> {
        auto data = ok_data(body);
        if (!data) return std::move(data).error();
        // The first star opens the Result, the second follows the pointer into body; with "data"
        // missing, the mapper receives a JSON null.
        return read_me_overview(**data);
    });
}

}  // namespace vy
