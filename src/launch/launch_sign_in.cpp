/*
 * Finds out how far the stored session can sign a launch in: with token and pass, with a token
 * alone, or not at all. launch_sign_in calls try_sign_in once per entry of `sign_in_delays`; a try
 * that yields an outcome ends the loop, and an empty one leads to the next. Each try gets an
 * access token, checks it against "/me" and then asks for a pass if the session has a device id.
 * Tries are linked by `last_failure` and by the access cache, which is emptied after a refused
 * token that was not fresh.
 */
#include "src/launch/launch_sign_in.h"

#include "records/site_envelope.h"
#include "records/site_payloads.h"
#include "src/identity/access_token.h"
#include "src/core/log.h"
#include "src/identity/pc_pass.h"
#include "src/identity/session.h"
#include "src/net/site_request.h"

#include <variant>

namespace vy {

namespace {

using Kind = LaunchSignIn::Kind;

// `refused` tells a session that was turned down (true) from one that was never stored (false).
LaunchSignIn no_sign_in(bool refused) { return LaunchSignIn{Kind::NoSignIn, refused, std::nullopt, std::nullopt}; }

void log_site(std::string_view prefix, std::string_view text) {
    log_line(std::string(prefix) + loggable_site_text(text));
}

// One try: an outcome, or nothing with `last_failure` updated for the next try.
std::optional<Result<LaunchSignIn>> try_sign_in(SessionParts parts, const LauncherConfig& config, const SiteLink& site,
                                                std::string& last_failure) {
    AccessOutcome access = access_token(parts, config.api_base);
    if (auto* down = std::get_if<Unavailable>(&access)) {
        // A device key that cannot sign fails every try alike, and the site is not what is down.
        if (auto key = device_key_failure(access)) return std::move(*key);
        last_failure = down->text;
        return std::nullopt;
    }
    if (std::holds_alternative<SignedOut>(access)) return no_sign_in(true);
    const AccessToken token = std::get<AccessToken>(std::move(access));

    const bool has_device_id = parts.session.session.with(
        [](const std::optional<StoredSession>& s) { return s && session_device_id(s->token).has_value(); });

    HttpRequest me = site.get("/me");
    me.bearer(token.token);
    auto profile = fetch_envelope<Me>(site, me);
    if (!profile) {
        const SiteError& e = profile.error();
        // A new token would not help when this one is fresh or the session has no device id, so
        // the session is forgotten and the tries end.
        if (e.kind == SiteError::Kind::unauthorised && (!has_device_id || token.fresh)) {
            log_site("сайт не принял вход лаунчера, нужен новый вход: ", e.text);
            forget_session(parts);
            return no_sign_in(true);
        }
        if (e.kind == SiteError::Kind::unauthorised) {
            log_site("токен доступа не принят, беру новый: ", e.text);
            // Without this the next try could be handed the same refused token again.
            parts.session.access_cache.set(std::nullopt);
            last_failure = e.text;
            return std::nullopt;
        }
        log_site("профиль для запуска: ", e.display());
        last_failure = e.display();
        return std::nullopt;
    }
    if (!has_device_id) return LaunchSignIn{Kind::TokenOnly, false, token.token, std::nullopt};

    auto pass = fetch_session_pc_pass(site, token.token);
    if (pass) return LaunchSignIn{Kind::TokenAndPass, false, token.token, std::move(*pass)};
    const SiteError& e = pass.error();
    if (e.kind == SiteError::Kind::unavailable) {
        log_site("пропуск ПК: сайт недоступен: ", e.text);
        last_failure = e.text;
        return std::nullopt;
    }
    if (e.kind == SiteError::Kind::unauthorised && !token.fresh) {
        log_site("пропуск ПК: токен доступа не принят, беру новый: ", e.text);
        parts.session.access_cache.set(std::nullopt);
        last_failure = e.text;
        return std::nullopt;
    }
    log_site("пропуск ПК не выдан: ", e.display());
    // Keeps the session, since "/me" accepted the token. With no pass in the result, pc_pass_for
    // goes on to request an anonymous one.
    return LaunchSignIn{Kind::PassRefused, false, token.token, std::nullopt};
}

}  // namespace

Result<LaunchSignIn> launch_sign_in(SessionParts parts, const LauncherConfig& config) {
    const bool stored = parts.session.session.with([](const std::optional<StoredSession>& s) { return s.has_value(); });
    if (!stored) return no_sign_in(false);

    const SiteLink site = site_link(parts.services.http_client, parts.services.endpoints, config.api_base);
    std::string last_failure = "нет ответа";
    for (const std::chrono::seconds pause : sign_in_delays) {
        if (pause.count() > 0) parts.services.clock->sleep_for(pause);
        // The outcome can itself be an error, such as a device key that cannot sign; it is
        // returned at once, without further tries.
        if (auto outcome = try_sign_in(parts, config, site, last_failure)) return std::move(*outcome);
    }
    log_site("вход для запуска не получен, сайт недоступен: ", last_failure);
    return Error(sign_in_outage_text);
}

}  // namespace vy
