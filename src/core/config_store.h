#pragma once
// config.json: loading with its fall-back and the rewriting of retired values, writing, the client switch,
// the checks of a configuration saved by the page, and the URL trust rule.

#include "records/error.h"
#include "records/launcher_config.h"
#include "src/core/endpoints.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

LauncherConfig default_config(const Endpoints& endpoints);
inline std::string default_client_id() { return live_client_id; }
inline std::string default_language() { return "en"; }

// Never fails: an unreadable or unparsable file gives the fresh configuration and stays on disk untouched. A
// stored value that validate_config would refuse (written by an older launcher or by hand) is not used: it is
// brought back to one the checks accept, mostly the fresh configuration's, with a log line.
LauncherConfig load_config(const std::filesystem::path& path, const Endpoints& endpoints);

// Writes the file form through a temporary file and a rename, so a cut-short write never loses the
// settings already stored. A failure names the file or folder ("запись {path}", "создание {folder}") and the
// cause in the player's words. Callers after set-up hold the configuration lock.
Result<void> write_config(const LauncherConfig& config, const std::filesystem::path& path);

// Makes `id` the active client, keeping the former active values in `other_clients`.
void switch_client(LauncherConfig& config, const std::string& id, const Endpoints& endpoints);

// The refusal of a game folder that is the root, the home or a system folder.
std::string unfit_game_folder_text(std::string_view install_dir);

// The language codes a configuration may hold: the client's own ("ru", "en", "ua") and the page's interface
// code for Ukrainian ("uk"), which the client shows as Ukrainian or Russian.
bool is_language_code(std::string_view code);
// "неизвестный язык: {}" with an excerpt of the text.
std::string unknown_language_error(std::string_view lang);

// The most client slots and bytes of the file form a saved configuration may have: there are two clients,
// and every answer of the settings commands carries the whole record.
inline constexpr std::size_t other_clients_limit = 16;
inline constexpr std::size_t config_record_limit = 64 * 1024;

// The stored record's text: nothing when the file is missing, or is no regular file of at most
// `config_record_limit` bytes (logged, naming the file).
std::optional<std::string> read_stored_config(const std::filesystem::path& path);

// The checks of a configuration the page saves; the first failure's text.
std::optional<std::string> validate_config(const LauncherConfig& config, const Endpoints& endpoints);

// "https://" followed by a trusted host, then nothing, or "/" or ":" and anything.
bool is_trusted_url(std::string_view url, const Endpoints& endpoints);

// A folder holding `system/Vy.exe` as a regular file inside it (a link out of the folder is no client's).
bool is_client_dir(const std::filesystem::path& dir);

// A folder that holds an installed client: the `install_dir` of the stored configuration under `APPDATA`
// (read loosely), else the default install folder; nothing when neither holds one.
std::optional<std::filesystem::path> read_install_dir_from_config(const Endpoints& endpoints);

}  // namespace vy
