#include "src/launch/launch_prepare.h"

#include "src/launch/client_language.h"
#include "src/launch/client_settings.h"
#include "src/launch/game_clients.h"
#include "src/launch/game_launch.h"
#include "src/core/log.h"
#include "src/launch/player_backup.h"

#include <mutex>

namespace vy {

namespace {

// The game pass, the language and the launch account edit one file in turn; a failed edit leaves the later ones
// nothing sound to edit.
void write_launch_file(const LaunchInputs& in) {
    if (auto pass = write_pc_pass(in.install_dir, in.pc_pass, in.tickets); !pass) {
        log_line("пропуск ПК не записан: " + pass.error().display());
        return;
    }
    const std::string code = launch_lang_code(in.install_dir, in.language);
    if (auto lang = write_client_lang(in.install_dir, code); !lang) {
        log_line("язык в vellmora.ini не записан: " + lang.error().display());
        return;
    }
    if (auto account = write_launch_account(in.install_dir, in.launch_login, in.site, in.times); !account) {
        log_line("аккаунт запуска не записан: " + account.error().display());
    }
}

}  // namespace

Result<void> prepare_and_launch(LaunchInputs inputs) {
    {
        // Other writers of the client's settings files (the settings step, a reset) wait until the files
        // of this launch are in place.
        std::lock_guard files(client_files_mutex());
        write_launch_file(inputs);
        const PlayerStateSync synced = sync_player_state(inputs.install_dir);
        if (synced.restored != 0) log_line(restored_player_files_text(synced.restored));
        auto policy = apply_user_ini_policy(inputs.install_dir);
        if (!policy) {
            log_line("политика клиента: " + policy.error().display());
        } else if (*policy != 0) {
            log_line("политика клиента: приведено ключей: " + std::to_string(*policy));
        }
        if (auto autologin = set_autologin(inputs.install_dir, inputs.password.has_value()); !autologin) {
            return std::move(autologin).error();
        }
    }
    return launch_game(inputs.install_dir, inputs.launch, inputs.password, inputs.account, inputs.program_file.get());
}

std::uint64_t count_clients_step(std::vector<std::filesystem::path> folders) { return running_clients(folders); }

}  // namespace vy
