/*
 * Signs the player in with a device code and answers who is signed in. auth_begin fetches the
 * start data, and auth_poll offers the device key's signature with each poll and keeps the token
 * once the site approves. auth_me trades the stored session for an access token and reads the
 * profile. A new session is saved first, then published in the shared state, and then the
 * access-token cache is emptied.
 */
#include "src/identity/sign_in.h"

#include "records/command_results.h"
#include "records/json_writer.h"
#include "records/site_payloads.h"
#include "src/identity/access_token.h"
#include "src/core/log.h"
#include "src/identity/session.h"
#include "src/identity/signed_text.h"
#include "src/net/site_request.h"

namespace vy {

std::string device_registration_message(std::string_view secret, std::string_view x, std::string_view y) {
    return signed_text({"vellmora-device-register", secret, x, y});
}

Result<std::pair<DeviceInfo, std::string>> register_device(const platform::KeyStoreLocation& location,
                                                           std::string secret) {
    // x and y are known only once the key is open, so the text is built in a callback that
    // receives the key's description.
    return sign_with_device(
        location, [&](const DeviceInfo& info) { return device_registration_message(secret, info.x, info.y); });
}

std::string poll_body(std::string_view secret, const std::optional<std::pair<DeviceInfo, std::string>>& binding) {
    json::Writer w;
    w.begin_object();
    // The device and its signature go in together or not at all.
    if (binding) {
        w.key("device").raw(device_info_json(binding->first));
        w.field("device_sig", binding->second);
    }
    w.field("secret", secret).end_object();
    return w.take();
}

Result<StartData> auth_begin(const Services& services, Configuration& configuration) {
    const SiteLink site = site_link(services, configuration);
    // The poll that follows hands the site the code the player approves: only a trusted site may start it.
    if (!site.trusted()) return Error(untrusted_base_error(site.base));
    auto start = read_envelope<StartData>(site, site.post("/auth/start"));
    return start;
}

Result<PollData> auth_poll(SessionParts parts, const AuthPollArgs& args) {
    const std::string& secret = args.secret;
    // Checked before anything is signed or sent. With the secret "a\nb" the signed text would have
    // five lines instead of four, and "b" would stand where x belongs.
    if (secret.find('\n') != std::string::npos) return Error(std::string(secret_line_feed_error));
    const SiteLink site = site_link(parts.services, parts.configuration);

    std::optional<std::pair<DeviceInfo, std::string>> binding;
    auto registered = register_device(device_key_location(parts.configuration), secret);
    if (registered) {
        binding = std::move(*registered);
    } else {
        // A failing key does not stop the sign-in: `binding` stays empty and the body carries the
        // secret alone.
        log_line("ключ ПК недоступен, вход без привязки: " + registered.error().display());
    }

    HttpRequest request = site.post("/auth/poll");
    // The poll secret and the device signature sign the player in: a secret body, sent to a trusted base only.
    request.json_body(poll_body(secret, binding)).secret();
    auto poll = read_envelope<PollData>(site, request);
    if (!poll) return std::move(poll).error();

    // Any other status, or an approval without a token, goes back to the page and stores nothing.
    if (poll->status == "approved" && poll->token) {
        auto saved = save_session(*parts.services.credentials, parts.session.session_path, *poll->token);
        // Returning here leaves the published session and the cache as they were.
        if (!saved) return std::move(saved).error();
        parts.session.session.set(StoredSession{*poll->token, *saved});
        // A cached access token was obtained with the previous session and must not outlive it.
        parts.session.access_cache.set(std::nullopt);
    }
    // The page needs only the status; a session token never goes to it.
    poll->token.reset();
    return poll;
}

Result<std::optional<Me>> auth_me(SessionParts parts) {
    const SiteLink site = site_link(parts.services, parts.configuration);
    AccessOutcome outcome = access_token(parts, site.base);
    if (std::holds_alternative<SignedOut>(outcome)) return std::optional<Me>();
    if (auto key = device_key_failure(outcome)) return std::move(*key);
    if (auto* down = std::get_if<Unavailable>(&outcome)) {
        return SiteError{SiteError::Kind::unavailable, down->text, down->cause}.as_error();
    }
    // std::get throws on any other alternative, so the checks above have to return for every
    // outcome that is not an AccessToken.
    const std::string& token = std::get<AccessToken>(outcome).token;

    HttpRequest request = site.get("/me");
    request.bearer(token);
    auto me = fetch_envelope<Me>(site, request);
    if (me) return std::optional<Me>(std::move(*me));
    // A refused access token is answered as "nobody signed in", not as a failure. Only the cache
    // is emptied; the stored session stays.
    if (me.error().kind == SiteError::Kind::unauthorised) {
        parts.session.access_cache.set(std::nullopt);
        return std::optional<Me>();
    }
    return me.error().as_error();
}

Result<void> auth_logout(SessionParts parts) {
    forget_session(parts);
    return ok();
}

}  // namespace vy
