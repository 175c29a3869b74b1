#pragma once
// The Play button: every gate that may refuse a launch, the sign-in, the file check, the client's settings
// and login files, and the start of the client, in one asynchronous command.

#include "records/command_args.h"
#include "records/command_results.h"
#include "records/error.h"
#include "src/launch/launch_file.h"
#include "src/launch/launch_parts.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vy {

class AppHandle;

inline constexpr const char* launch_busy_text = "Запуск уже выполняется / Launch already in progress";
inline constexpr const char* smart_app_control_text =
    "Smart App Control блокирует запуск игры. Откройте «Безопасность Windows» → «Управление приложениями и "
    "браузером» → Smart App Control и выключите его, затем нажмите «Играть» снова.";
inline constexpr const char* env_not_ready_text =
    "Среда запуска игры ещё не подготовлена. Дождитесь окончания подготовки или откройте Настройки. / The game "
    "environment is not ready yet. Wait for the setup to finish or open Settings.";

// The previous game window must have read its settings and its pass before the next launch rewrites them.
inline constexpr std::chrono::seconds launch_pause{20};
// The most a launch waits for a manifest that is not cached, its signature and the mirror included: the
// launch lock is held meanwhile.
inline constexpr std::chrono::seconds play_manifest_limit{30};

// "Сначала обновите лаунчер до версии {version}. ..."
std::string launcher_outdated_text(std::string_view version);
// "Открыто максимум окон ({running} из {limit}). ... ({running} of {limit}). ..."
std::string window_limit_text(std::uint64_t running, std::uint64_t limit);

// The time still to wait before the next launch: 20 s after `last`, zero without one.
std::chrono::steady_clock::duration launch_gap_wait(std::optional<std::chrono::steady_clock::time_point> last,
                                                    std::chrono::steady_clock::time_point now);

// The instant of this process's last successful launch, shared with the ticket wipe tasks.
std::shared_ptr<LastLaunch> process_last_launch();

// Command: account (optional text) -> PlayResult.
Result<PlayResult> play(LaunchParts parts, AppHandle& app, const PlayArgs& args);

}  // namespace vy
