#include "src/launch/game_launch.h"

#include "manifest/game_folder.h"
#include "manifest/safe_path.h"
#include "platform/file_info.h"
#include "platform/game_process.h"
#include "records/login_ticket.h"
#include "records/unicode_text.h"
#include "src/core/error_context.h"
#include "src/core/log.h"
#include "src/launch/system_programs.h"

#include <system_error>
#include <variant>

namespace vy {
namespace {

std::string path_text(const std::filesystem::path& p) { return text::from_utf8_lossy(p.string()); }

Error unsafe_path(std::string_view which, std::string_view as_written) {
    return Error("небезопасный путь (" + std::string(which) + "): " + std::string(as_written));
}

}  // namespace

bool is_valid_quick_login(std::string_view login) {
    if (login.empty() || login.size() > 14) return false;
    for (const char c : login) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

Result<std::vector<std::string>> launch_arguments(const LaunchSpec& spec, const std::optional<std::string>& ticket,
                                                  const std::optional<std::string>& login) {
    std::vector<std::string> args = spec.args;
    if (ticket && login) {
        if (!is_valid_quick_login(*login) || !is_valid_ticket(*ticket)) {
            return Error("Неверные параметры быстрого входа / Invalid quick-login parameters");
        }
        args.push_back("ACCOUNT=" + *login);
        args.push_back("PASSWORD=" + *ticket);
    }
    return args;
}

Result<void> launch_game(const std::filesystem::path& install_dir, const LaunchSpec& spec,
                         const std::optional<std::string>& ticket, const std::optional<std::string>& login) {
    if (!is_safe_relative_path(spec.exe)) return unsafe_path("exe", spec.exe);
    auto folder = GameFolder::open(install_dir);
    // A program that a link leads to outside the folder is not the client the manifest describes. The
    // program is started by its path: what is checked here is what the system then finds there.
    if (folder) {
        if (auto seen = folder->info(spec.exe, true); !seen && is_link_out_of_game_folder(seen.error()))
            return seen.error();
    }
    // Resolved against the launcher's folder now: the start changes folders before it looks for the program.
    const std::filesystem::path exe = std::filesystem::absolute(*safe_join(install_dir, spec.exe));

    std::error_code ec;
    const auto exe_status = std::filesystem::status(exe, ec);
    if (ec || !std::filesystem::exists(exe_status)) {
        return Error("файл игры не найден: " + path_text(exe) +
                     "\nПроверь, что выбрана правильная папка установки в Настройках, и нажми «Проверить файлы».");
    }
    if (!std::filesystem::is_regular_file(exe_status)) return Error("путь игры не является файлом: " + path_text(exe));
    // The launch check counts such a program as broken; this also holds when the check did not look at it.
    if (auto info = platform::file_info(exe, true); !info || !info->runnable) {
        return Error("файл игры не запускается (нет права на запуск): " + path_text(exe) +
                     "\nНажми «Проверить файлы», чтобы восстановить его.");
    }

    std::filesystem::path cwd;
    if (spec.cwd) {
        auto joined_cwd = safe_join(install_dir, *spec.cwd);
        if (!joined_cwd) return unsafe_path("cwd", *spec.cwd);
        if (folder) {
            if (auto seen = folder->info(*spec.cwd, true); !seen && is_link_out_of_game_folder(seen.error()))
                return seen.error();
        }
        cwd = std::filesystem::absolute(*joined_cwd);
    } else {
        cwd = exe.has_parent_path() ? exe.parent_path() : std::filesystem::absolute(install_dir);
    }
    if (!std::filesystem::is_directory(cwd, ec)) return Error("рабочая папка не найдена: " + path_text(cwd));

    auto args = launch_arguments(spec, ticket, login);
    if (!args) return std::move(args).error();

    platform::ChildStart start{exe, *args, cwd, platform::ChildOutput::inherited, false};
    auto started = platform::start_child(start);
    if (auto* failure = std::get_if<platform::StartFailure>(&started)) {
        if (failure->needs_elevation) {
            auto elevated = launch_elevated(exe, cwd, *args);
            if (!elevated) return std::move(elevated).error().wrap(context_text(ContextKind::elevated_start, exe));
            return ok();
        }
        const std::string code = failure->os_code != 0 ? std::to_string(failure->os_code) : "нет";
        return Error("не удалось запустить " + path_text(exe) + " (рабочая папка " + path_text(cwd) +
                     "): " + failure->text + " [код ОС: " + code + "]");
    }
    platform::Child& child = std::get<platform::Child>(started);
    if (!platform::reap_in_background(child)) {
        // The game runs; only its end will not be collected before the launcher exits.
        log_line("игра запущена, но поток ожидания её завершения не создан");
    }
    return ok();
}

std::string elevated_start_script(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                                  const std::vector<std::string>& args) {
    std::string script = "$ErrorActionPreference='Stop'; Start-Process -FilePath " + powershell_literal(exe.string()) +
                         " -WorkingDirectory " + powershell_literal(cwd.string()) + " -Verb RunAs -ErrorAction Stop";
    if (!args.empty()) {
        script += " -ArgumentList ";
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0) script += ",";
            script += powershell_literal(args[i]);
        }
    }
    return script;
}

Result<void> launch_elevated(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                             const std::vector<std::string>& args) {
    const auto ran = run_powershell(elevated_start_script(exe, cwd, args), platform::ChildOutput::discarded);
    if (const auto* failure = std::get_if<platform::StartFailure>(&ran)) {
        return Error("не удалось запустить powershell для повышения прав", Error(failure->text));
    }
    if (std::get<int>(ran) != 0) return Error("Запуск отменён или не удался (UAC) / Launch cancelled or failed (UAC)");
    return ok();
}

}  // namespace vy
