#pragma once
// The last stage of a launch: what the game client reads at start-up is written into the client folder, and
// the client is started. Forgiving: a file that cannot be written is logged and skipped; only a client that
// cannot be told how to sign in, or cannot be started, refuses the launch.

#include "records/error.h"
#include "records/game_manifest.h"
#include "platform/file_stream.h"
#include "src/launch/launch_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vy {

struct LaunchInputs {
    std::filesystem::path install_dir;
    std::vector<LoginTicket> tickets;  // empty when an account was chosen
    std::string language;              // the configured language code
    std::string site;                  // the site base without trailing "/"
    std::vector<LoginTime> times;
    LaunchSpec launch;
    std::optional<std::string> pc_pass;
    std::optional<std::string> launch_login;  // present only with `password`
    std::optional<std::string> password;      // a game token or the account's own login ticket
    std::optional<std::string> account;       // the play argument as given
    // The program the launch check read, open; the game is started from it (see launch_game).
    std::shared_ptr<const platform::StreamFile> program_file;
};

// Blocking: writes the launch file, the player files, the client policy and the quick-login switch, then
// starts the client.
Result<void> prepare_and_launch(LaunchInputs inputs);

// Blocking: the game clients running from `folders`.
std::uint64_t count_clients_step(std::vector<std::filesystem::path> folders);

}  // namespace vy
