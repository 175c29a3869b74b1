/*
 * Obtains a PC pass in one of two ways and checks its form before returning it. Without a session,
 * the site's nonce is fetched, signed together with the device key's coordinates, and sent back
 * with the device description and the signature. With a session, one request with the access token
 * is enough.
 */
#include "src/identity/pc_pass.h"

#include "records/http_status.h"
#include "records/json_writer.h"
#include "records/site_payloads.h"
#include "src/identity/signed_text.h"

#include <algorithm>

namespace vy {
namespace {

bool pass_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string anon_pass_body(std::string_view nonce, const DeviceInfo& info, std::string_view sig) {
    json::Writer w;
    w.begin_object().field("nonce", nonce).key("device").raw(device_info_json(info)).field("sig", sig).end_object();
    return w.take();
}

}  // namespace

Result<std::string> validate_pc_pass(std::string pass) {
    // The length is checked along with the prefix and alphabet: "LP1." alone is four bytes and
    // passes, while "LP1.a b" fails on the space.
    if (pass.size() < 4 || pass.size() > 600 || !pass.starts_with("LP1.") ||
        !std::all_of(pass.begin(), pass.end(), pass_char)) {
        return Error(std::string(invalid_pc_pass_error));
    }
    return pass;
}

std::string anon_pass_message(std::string_view nonce, std::string_view x, std::string_view y) {
    return signed_text({"vellmora-anon-pass", nonce, x, y});
}

Result<std::pair<DeviceInfo, std::string>> sign_anon_pass(const platform::KeyStoreLocation& location,
                                                          std::string_view nonce) {
    // The message is built inside the callback because x and y come from the device description
    // that sign_with_device supplies, so the signed coordinates are those of the description sent
    // along.
    return sign_with_device(location, [&](const DeviceInfo& info) { return anon_pass_message(nonce, info.x, info.y); });
}

Result<std::string> fetch_anon_pc_pass(const SiteLink& site, const platform::KeyStoreLocation& location) {
    // The device's signature over the site's nonce buys a PC pass: never ask an untrusted site for one.
    if (!site.trusted()) return Error(untrusted_base_error(site.base));
    auto challenge = send_site_request(site, site.get("/challenge"));
    if (!challenge) return std::move(challenge).error();
    // The status is judged before the body, so a refusal is reported by its HTTP code even when
    // its body could not be read either.
    if (challenge->status < 200 || challenge->status > 299) {
        return Error("номер запроса: HTTP " + status_with_reason(static_cast<std::uint16_t>(challenge->status)));
    }
    if (challenge->body_error) return std::move(*challenge->body_error);
    auto nonce = challenge->read_body(deserialize_nonce_data);
    if (!nonce) return Error(std::string(decode_body_text));

    auto signed_pass = sign_anon_pass(location, nonce->nonce);
    if (!signed_pass) return std::move(signed_pass).error();

    HttpRequest request = site.post("/launch-pass/anon");
    // The nonce sent must be the very one signed above, as the signature covers it.
    request.json_body(anon_pass_body(nonce->nonce, signed_pass->first, signed_pass->second)).secret();
    auto pass = read_envelope<LaunchPassData>(site, request);
    if (!pass) return std::move(pass).error();
    return validate_pc_pass(std::move(pass->pass));
}

SiteResult<std::string> fetch_session_pc_pass(const SiteLink& site, std::string_view access_token) {
    HttpRequest request = site.post("/launch-pass");
    request.bearer(access_token);
    auto pass = fetch_envelope<LaunchPassData>(site, request);
    if (!pass) return std::move(pass).error();
    auto valid = validate_pc_pass(std::move(pass->pass));
    // The plain error is rebuilt as a SiteError, the error type this method's callers receive.
    if (!valid) return SiteError{SiteError::Kind::other, std::string(invalid_pc_pass_error)};
    return std::move(*valid);
}

}  // namespace vy
