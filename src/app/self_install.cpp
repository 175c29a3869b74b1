#include "src/app/self_install.h"

#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/folder_access.h"
#include "platform/folders.h"
#include "platform/notify_identity.h"
#include "platform/shortcuts.h"
#include "records/unicode_text.h"

#include <cstdlib>
#include <thread>

namespace vy {
namespace {

std::string lower(std::string_view s) { return text::to_lower_full(text::from_utf8_lossy(s)); }

// The most a program file is taken to be when it is copied: far above the launcher's own size, so only
// something that is no launcher stops at it.
constexpr std::uint64_t program_copy_limit = std::uint64_t{1} << 30;

// Copies the program under a temporary name in the install folder and renames it over the installed
// program, so that a failed copy never leaves a truncated program behind.
bool copy_program(const std::filesystem::path& from, const std::filesystem::path& to, int pid) {
    auto source = platform::StreamFile::open_for_reading(from);
    if (!source) return false;
    auto folder = platform::Folder::open(to.parent_path());
    if (!folder) return false;
    const std::string name = to.filename().native();
    return folder
        ->copy_in(*source, name, name + "." + std::to_string(pid) + ".tmp", program_copy_limit,
                  platform::FileAccess::runnable)
        .ok();
}

}  // namespace

std::optional<std::filesystem::path> install_folder() {
    auto data = platform::local_data_folder();
    if (!data) return std::nullopt;
    return *data / std::string(app_display_name);
}

std::string installed_program_name() {
    return std::string(app_display_name) + std::string(platform::executable_suffix());
}

std::string normalize_path_for_compare(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) p = path;
    if (auto resolved = std::filesystem::canonical(p, ec); !ec) p = resolved;
    std::string t = text::from_utf8_lossy(p.string());
    for (char& c : t) {
        if (c == '/') c = '\\';
    }
    if (t.starts_with("\\\\?\\")) t.erase(0, 4);
    while (t.ends_with('\\')) t.pop_back();
    return text::to_lower_full(t);
}

void create_shortcut(const std::filesystem::path& program, const std::filesystem::path& folder) {
    const std::filesystem::path shortcut = folder / platform::shortcut_file_name(app_display_name);
    std::error_code ec;
    // Anything of that name stays as it is, even a launcher that points elsewhere or a broken link.
    if (std::filesystem::symlink_status(shortcut, ec).type() != std::filesystem::file_type::not_found && !ec) return;
    (void)platform::create_folder_tree(folder);
    const std::filesystem::path resolved = std::filesystem::canonical(program, ec);
    if (ec || !std::filesystem::is_regular_file(resolved, ec)) return;
    (void)platform::write_shortcut(shortcut, resolved, app_display_name);
}

void register_app_user_model_id(const std::filesystem::path& program) {
    (void)platform::register_notification_identity(app_identifier, app_display_name, program);
}

void create_shortcuts(const std::filesystem::path& installed_program) {
    if (auto desktop = platform::desktop_folder()) create_shortcut(installed_program, *desktop);
    if (auto menu = platform::applications_menu_folder()) create_shortcut(installed_program, *menu);
    register_app_user_model_id(installed_program);
}

bool is_other_launcher(const platform::ProcessInfo& process, const SelfInstallHost& host) {
    // The launcher that started this one is ending itself with code 0; ending it first would take that away.
    if (process.pid == host.current_pid || process.pid == host.parent_pid) return false;
    // Only our own user's processes, and only by the program file they really run.
    if (process.user_id != host.user_id || process.executable.empty()) return false;
    const std::string name = lower(process.executable.filename().string());
    const std::string program = lower(installed_program_name());
    const std::string suffix = lower(platform::executable_suffix());
    const std::string bare =
        !suffix.empty() && program.ends_with(suffix) ? program.substr(0, program.size() - suffix.size()) : program;
    return name == program || name == bare;
}

SelfInstallHost system_self_install_host() {
    SelfInstallHost host;
    host.process_snapshot = [] { return platform::process_snapshot(); };
    host.end_process = [](int pid) { (void)platform::end_process_forcibly(pid); };
    host.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
    host.current_program = []() -> std::optional<std::filesystem::path> {
        auto exe = platform::current_executable_path();
        if (!exe) return std::nullopt;
        return *exe;
    };
    host.start_program = [](const std::filesystem::path& program, const std::filesystem::path& folder) {
        return platform::start_program(platform::ProgramStart{program, {}, folder, {}}).ok();
    };
    host.current_pid = platform::current_process_id();
    host.parent_pid = platform::parent_process_id();
    host.user_id = platform::current_user_id();
    return host;
}

InstallOutcome ensure_installed(const SelfInstallHost& host) {
    bool ended_any = false;
    for (const auto& process : host.process_snapshot()) {
        if (!is_other_launcher(process, host)) continue;
        host.end_process(process.pid);
        ended_any = true;
    }
    // Ended processes release their program files only a moment later.
    if (ended_any) host.sleep(std::chrono::seconds(1));

    const auto current = host.current_program();
    if (!current) return InstallOutcome::stays;
    const auto folder = install_folder();
    if (!folder) return InstallOutcome::stays;
    const std::filesystem::path installed = *folder / installed_program_name();

    const std::string current_text = normalize_path_for_compare(*current);
    if (current_text == normalize_path_for_compare(installed) ||
        current_text.starts_with(normalize_path_for_compare(*folder))) {
        create_shortcuts(installed);
        return InstallOutcome::runs_installed;
    }

    if (!platform::create_folder_tree(*folder)) return InstallOutcome::stays;
    if (!copy_program(*current, installed, host.current_pid)) return InstallOutcome::stays;
    create_shortcuts(installed);
    if (!host.start_program(installed, *folder)) return InstallOutcome::stays;
    return InstallOutcome::relaunched;
}

void ensure_installed() {
    if (ensure_installed(system_self_install_host()) == InstallOutcome::relaunched) std::exit(0);
}

}  // namespace vy
