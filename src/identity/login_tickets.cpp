/*
 * Asks the site for the credentials of a launch: tickets for a list of saved logins, or a token
 * for one account. Both requests carry the access token and a JSON body, and both return the
 * site's error unchanged when the envelope cannot be read. What comes back passes a format check
 * before a caller gets it.
 */
#include "src/identity/login_tickets.h"

#include "records/json_writer.h"
#include "records/site_payloads.h"

namespace vy {

std::string login_tickets_body(const SavedAccounts& saved) {
    json::Writer w;
    w.begin_object().key("saved").begin_array();
    for (const auto& [login, password] : saved) {
        w.begin_object().field("login", login).field("password", password).end_object();
    }
    w.end_array().end_object();
    return w.take();
}

Result<LoginTickets> fetch_login_tickets(const SiteLink& site, std::string_view access_token,
                                         const SavedAccounts& saved) {
    HttpRequest request = site.post("/login-tickets");
    request.bearer(access_token).json_body(login_tickets_body(saved)).secret();
    auto reply = read_envelope<LoginTicketsData>(site, request);
    if (!reply) return std::move(reply).error();
    // Tickets and times each go through their own filter, while the rejected list is handed on as
    // the site sent it.
    return LoginTickets{valid_tickets(std::move(reply->tickets)), std::move(reply->rejected),
                        valid_ticket_times(std::move(reply->times))};
}

Result<std::string> fetch_game_token(const SiteLink& site, std::string_view access_token, std::string_view account) {
    json::Writer body;
    body.begin_object().field("account", account).end_object();
    HttpRequest request = site.post("/generate-token");
    request.bearer(access_token).json_body(body.take());
    auto reply = read_envelope<TokenData>(site, request);
    if (!reply) return std::move(reply).error();
    // A token of the wrong form fails the whole call, since there is no other entry to fall back
    // on.
    if (!is_valid_ticket(reply->token)) return Error(std::string(invalid_game_token_error));
    return std::move(reply->token);
}

}  // namespace vy
