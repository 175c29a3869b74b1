#pragma once
// What the game client needs to sign its windows in: the PC pass, login tickets for the saved game
// accounts, and a one-time password for the account chosen for the launch; also the account-manager file
// brought in step with the player's game accounts.

#include "records/error.h"
#include "records/game_manifest.h"
#include "records/launcher_config.h"
#include "src/launch/launch_prepare.h"
#include "src/identity/session_parts.h"
#include "src/launch/launch_sign_in.h"

#include <optional>
#include <string>
#include <vector>

namespace vy {

struct LaunchAccounts {
    LaunchInputs inputs;
    std::vector<std::string> rejected_saved;
    std::vector<std::string> unlinked_accounts;
};

// Fails only with the runtime's text when the account-manager step breaks off; every other failure leaves
// the launch with less (no pass, no tickets, no one-time password). Pauses go through the services' clock.
Result<LaunchAccounts> launch_accounts(SessionParts parts, const LauncherConfig& config, const LaunchSignIn& sign_in,
                                       const std::optional<std::string>& account, const LaunchSpec& launch);

}  // namespace vy
