/*
 * Gathers what the client needs to sign in, working from the result of the launch sign-in.
 * launch_accounts settles the access token first, then the pass, then trades saved passwords for
 * login tickets, picks a one-time password for a chosen account and finally runs the
 * account-manager step. The order matters: tickets need both a token and a pass that is not
 * anonymous, and the chosen account's own ticket has to be taken out before the others are
 * dropped. Failed site requests leave a field empty, while a failed account-manager step is
 * returned to the caller.
 */
#include "src/launch/launch_accounts.h"

#include "records/unicode_text.h"
#include "src/identity/access_token.h"
#include "src/launch/account_manager.h"
#include "src/core/blocking_task.h"
#include "src/identity/owned_game_accounts.h"
#include "src/core/log.h"
#include "src/identity/login_tickets.h"
#include "src/identity/pc_pass.h"
#include "src/identity/session.h"
#include "src/identity/signed_text.h"
#include "src/net/site_request.h"

#include <algorithm>
#include <chrono>

namespace vy {

namespace {

constexpr std::chrono::seconds retry_pause{2};

struct Pass {
    std::optional<std::string> text;
    // Set when the pass came from the device-key request instead of the sign-in; launch_accounts
    // then fetches no login tickets.
    bool anonymous = false;
};

// A pass from the sign-in wins, so the anonymous request goes out only when there is none. If that
// fails too, the returned Pass has no text.
Pass pc_pass_for(SessionParts parts, const SiteLink& site, const LaunchSignIn& sign_in) {
    if (sign_in.pass) return Pass{sign_in.pass, false};
    auto anon = fetch_anon_pc_pass(site, device_key_location(parts.configuration));
    if (!anon) {
        log_line("пропуск ПК без входа не получен: " + loggable_site_text(anon.error().display()));
        return {};
    }
    return Pass{std::move(*anon), true};
}

// The saved accounts with a readable password; a failure of any kind gives none.
SavedAccounts read_saved_accounts(SessionParts parts, const std::optional<std::string>& trimmed) {
    if (parts.services.credentials == nullptr) return {};
    auto read = run_blocking([&] {
        SavedAccounts saved;
        const auto& folder = parts.session.saved_password_folder;
        for (std::string& login : saved_account_logins(*parts.services.credentials, folder)) {
            // With a chosen account only that login's password is read. Case is ignored for ASCII
            // letters, so "Player1" finds a saved "player1".
            if (trimmed && !text::ascii_iequals(login, *trimmed)) continue;
            if (auto password = saved_account_password(*parts.services.credentials, folder, login)) {
                saved.emplace_back(std::move(login), std::move(*password));
            }
        }
        return saved;
    });
    return read ? std::move(*read) : SavedAccounts{};
}

// Makes two tries at most, `retry_pause` apart, with the saved accounts read once for both. After
// a second failure the empty result lets the launch go on without tickets.
LoginTickets login_tickets_for(SessionParts parts, const SiteLink& site, const std::string& token,
                               const std::optional<std::string>& trimmed) {
    const SavedAccounts saved = read_saved_accounts(parts, trimmed);
    auto tickets = fetch_login_tickets(site, token, saved);
    if (tickets) return std::move(*tickets);
    log_line("билеты менеджера аккаунтов: " + loggable_site_text(tickets.error().display()) + ", повтор");
    parts.services.clock->sleep_for(retry_pause);
    tickets = fetch_login_tickets(site, token, saved);
    if (tickets) return std::move(*tickets);
    log_line("билеты менеджера аккаунтов не получены: " + loggable_site_text(tickets.error().display()));
    return {};
}

bool lists_login(const std::vector<GameAccount>& accounts, std::string_view login) {
    return std::any_of(accounts.begin(), accounts.end(),
                       [&](const GameAccount& a) { return text::ascii_iequals(a.login, login); });
}

// A saved account the player does not own signs in with its own ticket, taken out of `tickets`.
std::optional<std::string> take_own_ticket(SessionParts parts, const std::string& token, const std::string& trimmed,
                                           std::vector<LoginTicket>& tickets) {
    const auto found = std::find_if(tickets.begin(), tickets.end(),
                                    [&](const LoginTicket& t) { return text::ascii_iequals(t.first, trimmed); });
    if (found == tickets.end()) return std::nullopt;
    if (parts.services.credentials == nullptr ||
        !saved_account_password(*parts.services.credentials, parts.session.saved_password_folder, trimmed))
        return std::nullopt;
    // The base as configured now, not the snapshot's: the check reads the player's current site.
    auto owned = fetch_game_accounts(site_link(parts.services, parts.configuration), token);
    // An account list that cannot be fetched is treated like an owned account: the ticket stays
    // where it is and the caller asks for a game token instead.
    if (!owned || lists_login(*owned, trimmed)) return std::nullopt;
    // The text has to be moved out first, because erasing the entry invalidates `found`.
    std::string ticket = std::move(found->second);
    tickets.erase(found);
    return ticket;
}

// Retries once after the same pause as the tickets. An empty result means the client starts
// without a one-time password.
std::optional<std::string> game_token_for(SessionParts parts, const SiteLink& site, const std::string& token,
                                          const std::string& account) {
    auto game_token = fetch_game_token(site, token, account);
    if (game_token) return std::move(*game_token);
    parts.services.clock->sleep_for(retry_pause);
    game_token = fetch_game_token(site, token, account);
    if (game_token) return std::move(*game_token);
    log_line("не удалось получить токен входа для " + loggable_site_text(account) + ": " +
             loggable_site_text(game_token.error().display()));
    return std::nullopt;
}

// An empty optional means the list is unknown; an empty vector means the player has no game
// accounts. The account-manager step is handed that difference.
std::optional<std::vector<std::string>> player_logins(const SiteLink& site, const std::string& token) {
    auto accounts = fetch_game_accounts(site, token);
    if (!accounts) {
        log_line("список аккаунтов для менеджера игры не получен: " + loggable_site_text(accounts.error().display()));
        return std::nullopt;
    }
    std::vector<std::string> logins;
    for (GameAccount& a : *accounts) logins.push_back(std::move(a.login));
    return logins;
}

}  // namespace

Result<LaunchAccounts> launch_accounts(SessionParts parts, const LauncherConfig& config, const LaunchSignIn& sign_in,
                                       const std::optional<std::string>& account, const LaunchSpec& launch) {
    const SiteLink site = site_link(parts.services.http_client, parts.services.endpoints, config.api_base);
    // Used for matching logins only; the game-token request and the launch inputs get the account
    // as it was given.
    const std::optional<std::string> trimmed =
        account ? std::optional<std::string>(text::trim_white_space(*account)) : std::nullopt;

    std::optional<std::string> token;
    // A token the session gives now is preferred, with the one from the sign-in as the fallback.
    // Without a sign-in token the session is not asked.
    if (sign_in.token) {
        auto current = current_access_token(parts, {});
        token = current ? std::move(*current) : *sign_in.token;
    }

    const Pass pass = pc_pass_for(parts, site, sign_in);

    LoginTickets tickets;
    // If a condition fails, the saved passwords are not read; take_own_ticket then finds no
    // ticket, and a chosen account goes straight to a game token.
    if (token && pass.text && !pass.anonymous) tickets = login_tickets_for(parts, site, *token, trimmed);

    std::optional<std::string> password;
    if (account && token) {
        password = take_own_ticket(parts, *token, *trimmed, tickets.tickets);
        if (!password) password = game_token_for(parts, site, *token, *account);
    }
    // Only the chosen account is signed in.
    if (account) tickets.tickets.clear();

    std::optional<std::vector<std::string>> logins;
    if (token) logins = player_logins(site, *token);
    // Runs without a token as well, with `logins` left empty.
    auto unlinked = run_blocking([&] { return sync_account_manager_step(config.install_dir, logins); });
    if (!unlinked) return std::move(unlinked).error();

    LaunchAccounts out;
    out.inputs.install_dir = config.install_dir;
    out.inputs.tickets = std::move(tickets.tickets);
    out.inputs.times = std::move(tickets.times);
    out.inputs.language = config.language;
    out.inputs.site = site.base;
    out.inputs.launch = launch;
    out.inputs.pc_pass = pass.text;
    // Without a one-time password the launch file names no account, though `account` below still
    // carries the choice.
    out.inputs.launch_login = password ? account : std::nullopt;
    out.inputs.password = std::move(password);
    out.inputs.account = account;
    out.rejected_saved = std::move(tickets.rejected);
    out.unlinked_accounts = std::move(*unlinked);
    return out;
}

}  // namespace vy
