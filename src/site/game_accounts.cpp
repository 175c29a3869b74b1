#include "src/site/game_accounts.h"

#include "records/command_results.h"
#include "records/json_writer.h"
#include "src/identity/access_token.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace vy {
namespace {

constexpr std::string_view invalid_login_text = "Недопустимый логин игрового аккаунта: ";

// The base and the token of a signed-in call; the sign-in text when there is no token.
struct SignedInSite {
    SiteLink site;
    std::string token;
};

Result<SignedInSite> signed_in_site(SessionParts parts) {
    auto token = current_access_token(parts, game_accounts_sign_in_text);
    if (!token) return std::move(token).error();
    return SignedInSite{site_link(parts.services, parts.configuration), std::move(*token)};
}

std::string login_password_body(std::string_view login, std::string_view password) {
    json::Writer w;
    w.begin_object().field("login", login).field("password", password).end_object();
    return w.take();
}

// A POST whose body holds a password: it must never follow a redirect off the trusted origin.
HttpRequest password_post(const SignedInSite& s, std::string_view path, std::string body) {
    HttpRequest request = s.site.post(path);
    request.bearer(s.token).json_body(std::move(body)).secret();
    return request;
}

// create and claim: the login that the reply names.
template <class Payload>
Result<std::string> post_login(SessionParts parts, const LoginPasswordArgs& args, std::string_view path) {
    auto s = signed_in_site(parts);
    if (!s) return std::move(s).error();
    const HttpRequest request = password_post(*s, path, login_password_body(args.login, args.password));
    auto reply = read_envelope<Payload>(s->site, request);
    if (!reply) return std::move(reply).error();
    return std::move(reply->login);
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // A segment of dots alone would be removed or climb a level on the way out (dot-segment removal).
    if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

Result<std::vector<GameAccount>> list_game_accounts(SessionParts parts) {
    auto s = signed_in_site(parts);
    if (!s) return std::move(s).error();
    auto accounts = fetch_game_accounts(s->site, s->token);
    return accounts;
}

Result<std::string> create_game_account(SessionParts parts, const LoginPasswordArgs& args) {
    return post_login<Created>(parts, args, "/game-accounts");
}

Result<std::string> claim_game_account(SessionParts parts, const LoginPasswordArgs& args) {
    return post_login<Claimed>(parts, args, "/game-accounts/claim");
}

Result<void> change_game_account_password(SessionParts parts, const LoginPasswordArgs& args) {
    // These logins name no account in the password path; the token and the new password go nowhere else.
    const std::string& login = args.login;
    if (login.empty() || login == "." || login == "..") return Error(std::string(invalid_login_text) + excerpt(login));
    auto s = signed_in_site(parts);
    if (!s) return std::move(s).error();
    json::Writer body;
    body.begin_object().field("password", args.password).end_object();
    const std::string path = "/game-accounts/" + encode_path_segment(args.login) + "/password";
    // Any data but null is a success; its value is not read.
    auto reply = read_envelope<nlohmann::json>(s->site, password_post(*s, path, body.take()));
    if (!reply) return std::move(reply).error();
    return ok();
}

}  // namespace vy
