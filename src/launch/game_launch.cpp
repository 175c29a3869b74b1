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

namespace {

// What `relative` names in the game folder, through the folder's descriptor: nothing when the folder
// cannot be opened or nothing lies there; the refusal when a link leads out of it.
Result<std::optional<platform::FileInfo>> seen_inside(const Result<GameFolder>& folder, std::string_view relative) {
    if (!folder) return std::optional<platform::FileInfo>();
    auto seen = folder->info(relative, true);
    if (seen) return std::optional(*seen);
    if (is_link_out_of_game_folder(seen.error())) return std::move(seen).error();
    return std::optional<platform::FileInfo>();
}

Error start_failed(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                   const platform::StartFailure& failure) {
    const std::string code = failure.os_code != 0 ? std::to_string(failure.os_code) : "нет";
    return Error("не удалось запустить " + path_text(exe) + " (рабочая папка " + path_text(cwd) +
                 "): " + failure.text + " [код ОС: " + code + "]");
}

// The folder of a path in its normal form ("" for the game folder itself).
std::string parent_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(relative.substr(0, slash));
}

}  // namespace

Result<void> launch_game(const std::filesystem::path& install_dir, const LaunchSpec& spec,
                         const std::optional<std::string>& ticket, const std::optional<std::string>& login,
                         const platform::StreamFile* checked_program) {
    const auto exe_relative = normal_relative_path(spec.exe);
    if (!exe_relative || exe_relative->empty()) return unsafe_path("exe", spec.exe);
    const auto cwd_relative = spec.cwd ? normal_relative_path(*spec.cwd) : parent_of(*exe_relative);
    if (!cwd_relative) return unsafe_path("cwd", *spec.cwd);
    // The program and its working folder are looked at beneath the folder's descriptor, so a link that leads
    // out of it is refused: what lies outside is not the client the manifest describes. The program's path
    // names it in texts and to the program itself; the start runs the open file.
    const auto folder = GameFolder::open(install_dir);
    const auto in_folder = [&](const std::string& relative) {
        if (relative.empty()) return std::filesystem::absolute(install_dir);
        return std::filesystem::absolute(folder ? folder->path_of(relative) : *safe_join(install_dir, relative));
    };
    const std::filesystem::path exe = in_folder(*exe_relative);
    auto program = seen_inside(folder, *exe_relative);
    if (!program) return std::move(program).error();
    if (!*program) {
        return Error("файл игры не найден: " + path_text(exe) +
                     "\nПроверь, что выбрана правильная папка установки в Настройках, и нажми «Проверить файлы».");
    }
    if ((*program)->kind != platform::FileKind::regular)
        return Error("путь игры не является файлом: " + path_text(exe));
    // The launch check counts such a program as broken; this also holds when the check did not look at it.
    if (!(*program)->runnable) {
        return Error("файл игры не запускается (нет права на запуск): " + path_text(exe) +
                     "\nНажми «Проверить файлы», чтобы восстановить его.");
    }

    // The working folder is held as it is found here: the game starts in this very folder, never in one put at
    // its name afterwards.
    const std::filesystem::path cwd = in_folder(*cwd_relative);
    auto working_folder = folder->hold_folder(*cwd_relative);
    if (!working_folder) {
        if (is_link_out_of_game_folder(working_folder.error())) return std::move(working_folder).error();
        return Error("рабочая папка не найдена: " + path_text(cwd));
    }

    auto args = launch_arguments(spec, ticket, login);
    if (!args) return std::move(args).error();

    // Without the check's file, the one opened now: whatever is put at the name after this is not started.
    std::optional<platform::StreamFile> opened_here;
    if (checked_program == nullptr) {
        auto opened = folder->open_reading(*exe_relative);
        if (!opened) return start_failed(exe, cwd, {opened.error().os_code(), opened.error().display()});
        opened_here = std::move(*opened);
    }
    platform::ChildStart start{exe,
                               *args,
                               cwd,
                               platform::ChildOutput::inherited,
                               false,
                               checked_program != nullptr ? checked_program : &*opened_here,
                               &*working_folder};
    auto started = platform::start_child(start);
    if (auto* failure = std::get_if<platform::StartFailure>(&started)) {
        if (failure->needs_elevation) {
            auto elevated = launch_elevated(exe, cwd, *args);
            if (!elevated) return std::move(elevated).error().wrap(context_text(ContextKind::elevated_start, exe));
            return ok();
        }
        return start_failed(exe, cwd, *failure);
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
