/*
 * Trades the session token for a bearer token to call the site with. access_token answers at once
 * when the session names no device or the cache still serves; otherwise refresh_access_token signs
 * and posts the refresh and sorts the reply into data, unavailable or refused. The session is
 * copied first and compared again after the network call, before the cache is filled or the
 * sign-in dropped, because the player may have signed out or in meanwhile. current_access_token
 * reduces the outcome to a token or one error for callers.
 */
#include "src/identity/access_token.h"

#include "manifest/hashing.h"
#include "records/json_writer.h"
#include "src/identity/device.h"
#include "src/core/log.h"
#include "src/core/saturating.h"
#include "src/identity/session.h"
#include "src/identity/signed_text.h"

namespace vy {
namespace {

// did and ts must be the very values that went into the signed message, or the signature would not
// fit the body.
std::string refresh_body(std::string_view did, std::string_view session, std::string_view sig, std::uint64_t ts) {
    json::Writer w;
    w.begin_object().field("did", did).field("session", session).field("sig", sig).field("ts", ts).end_object();
    return w.take();
}

// Compares the token, not mere presence: after a sign-out and a new sign-in there is a session
// again, but another one.
bool holds_session(SessionState& state, std::string_view session) {
    return state.session.with([&](const std::optional<StoredSession>& s) { return s && s->token == session; });
}

// A failure is only logged, since both callers have already emptied the session in memory. The
// outer error means the stored sign-in remains; an inner value is a keyring refusal met during a
// removal that otherwise went through.
void delete_stored_session(const SessionParts& parts) {
    if (!parts.services.credentials) return;
    auto removed = delete_session(*parts.services.credentials, parts.session.session_path);
    if (!removed) {
        log_line("сохранённый вход не удалён, следующий запуск войдёт им снова: " + removed.error().display());
    } else if (*removed) {
        // Settings says so too, for as long as the keyring keeps it (device_status).
        log_line("выход: " + (*removed)->display() + std::string(session_left_text));
    }
}

}  // namespace

std::string session_refresh_message(std::string_view did, std::uint64_t ts, std::string_view session) {
    return signed_text({"vellmora-session-refresh", did, std::to_string(ts), sha256_hex(session)});
}

Result<RefreshData, RefreshFailure> refresh_access_token(const Services& services, const Configuration& configuration,
                                                         const SiteLink& site, std::string_view session) {
    using Kind = RefreshFailure::Kind;
    // access_token never comes here with a session that names no device; a direct caller that does
    // signs over an empty did.
    const std::string did = session_device_id(session).value_or("");
    // One clock reading serves both the signature and the body; two readings could fall in
    // different seconds.
    const std::uint64_t ts = unix_now(services);
    auto sig = device_sign(device_key_location(configuration), session_refresh_message(did, ts, session));
    // Ends before any request is built. The cause is set to device_key whatever kind the error
    // had, as device_key_failure looks for exactly that.
    if (!sig) return RefreshFailure{Kind::unavailable, sig.error().display(), ErrorKind::device_key};

    HttpRequest request = site.post("/session/refresh");
    request.json_body(refresh_body(did, session, *sig, ts)).secret();
    auto reply = send_site_request(site, request);
    if (!reply) return RefreshFailure{Kind::unavailable, reply.error().display(), reply.error().kind()};
    // Tested before body_error, so a 401 whose body was lost still counts as a refusal: the empty
    // text cannot contain the clock marker.
    if (reply->status == 401) {
        // A body that could not be read is the empty text.
        return reply->read_body([](std::string_view bytes) {
            std::string body = reply_text(bytes);
            if (body.find("timestamp_out_of_window") != std::string::npos) {
                return RefreshFailure{Kind::unavailable, "часы ПК расходятся с сайтом: " + body};
            }
            return RefreshFailure{Kind::refused, std::move(body)};
        });
    }
    if (reply->body_error) {
        const Error unread = unread_reply_error(*reply->body_error);
        return RefreshFailure{Kind::unavailable, unread.display(), unread.kind()};
    }
    const auto status = static_cast<std::uint16_t>(reply->status);
    auto data =
        reply->read_body([status](std::string_view body) { return read_envelope_reply<RefreshData>(status, body); });
    if (!data) return RefreshFailure{Kind::unavailable, data.error().display()};
    return std::move(*data);
}

AccessOutcome access_token(SessionParts parts, std::string_view api_base) {
    SessionState& state = parts.session;
    // A copy, so the whole call speaks for this one session even if the state changes while the
    // request runs.
    const std::optional<std::string> session = state.session_token();
    if (!session) return SignedOut{};
    // A session that names no device cannot be refreshed with the device key; it serves as the
    // bearer token itself.
    if (!session_device_id(*session)) return AccessToken{*session, false};

    // Read before the request, so the expiry computed from it falls early rather than late.
    const std::uint64_t now = unix_now(parts.services);
    const std::optional<std::string> cached =
        state.access_cache.with([&](const std::optional<AccessTokenCache>& c) -> std::optional<std::string> {
            // With now at 1000 the bound is 1060: a token expiring at 1060 is refreshed, one
            // expiring at 1061 is reused.
            if (c && c->session == *session && c->expires_at > saturating_add(now, 60)) return c->token;
            return std::nullopt;
        });
    if (cached) return AccessToken{*cached, false};

    auto refreshed =
        refresh_access_token(parts.services, parts.configuration,
                             site_link(parts.services.http_client, parts.services.endpoints, api_base), *session);
    if (refreshed) {
        // If the session changed meanwhile only the caching is skipped; this caller still gets its
        // token. With now 1000 and expires_in 900 the entry expires at 1900.
        if (holds_session(state, *session)) {
            state.access_cache.set(
                AccessTokenCache{refreshed->access, saturating_add(now, refreshed->expires_in), *session});
        }
        return AccessToken{std::move(refreshed->access), true};
    }
    const RefreshFailure& failure = refreshed.error();
    if (failure.kind == RefreshFailure::Kind::unavailable) {
        // The key's failure is the PC's own: the site never heard of it.
        if (failure.cause == ErrorKind::device_key) {
            log_line("токен доступа: ключ устройства: " + failure.text);
        } else {
            log_line("токен доступа: сайт недоступен: " + loggable_site_text(failure.text));
        }
        return Unavailable{failure.text, failure.cause};
    }
    log_line("сайт не выдал токен доступа, нужен новый вход: " + loggable_site_text(failure.text));
    // The comparison and the reset share one access to the session, so what is cleared is the
    // value that was compared.
    const bool cleared = state.session.with([&](std::optional<StoredSession>& s) {
        if (!s || s->token != *session) return false;
        s.reset();
        return true;
    });
    // When another session has taken the place, the cache and the stored copy may belong to it and
    // stay untouched.
    if (cleared) {
        state.access_cache.set(std::nullopt);
        delete_stored_session(parts);
    }
    return SignedOut{};
}

std::optional<Error> device_key_failure(const AccessOutcome& outcome) {
    const auto* down = std::get_if<Unavailable>(&outcome);
    if (down == nullptr || down->cause != ErrorKind::device_key) return std::nullopt;
    return Error(down->text).with_kind(ErrorKind::device_key);
}

// A refusal and an unreachable site both end as `no_token` here; the detail is only in the log.
Result<std::string> current_access_token(SessionParts parts, std::string_view no_token) {
    const std::string base =
        parts.configuration.launcher_config.with([](const LauncherConfig& c) { return c.api_base; });
    AccessOutcome outcome = access_token(parts, base);
    if (auto* token = std::get_if<AccessToken>(&outcome)) return std::move(token->token);
    if (auto key = device_key_failure(outcome)) return std::move(*key);
    return Error(std::string(no_token));
}

// Memory is emptied first, so the running launcher is signed out even when the stored copy cannot
// be deleted.
void forget_session(SessionParts parts) {
    parts.session.access_cache.set(std::nullopt);
    parts.session.session.set(std::nullopt);
    delete_stored_session(parts);
}

}  // namespace vy
