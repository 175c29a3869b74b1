#include "src/core/own_temporaries.h"

#include "manifest/launcher_names.h"
#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/process.h"

#include <charconv>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <variant>

namespace vy {
namespace fs = std::filesystem;

namespace {

// The folder part of a pattern and its name part.
std::pair<std::string, std::string> split_pattern(std::string_view pattern) {
    const auto slash = pattern.rfind('/');
    if (slash == std::string_view::npos) return {std::string(), std::string(pattern)};
    return {std::string(pattern.substr(0, slash)), std::string(pattern.substr(slash + 1))};
}

// The process that made the exchange folder `name`, by the id its name carries, is gone.
bool exchange_writer_gone(std::string_view name) {
    std::string_view rest = name.substr(exchange_folder_prefix.size());
    int pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '-') return false;
    return platform::process_has_ended(pid);
}

// The exchange folders of activations whose process is gone, this user's only, each with all it holds: its
// answer may be the secret an activation returned.
std::uint64_t remove_left_exchange_folders(const fs::path& temp) {
    std::uint64_t removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(exchange_folder_prefix) || !exchange_writer_gone(name)) continue;
        if (!platform::is_own_folder(entry.path())) continue;
        std::error_code gone;
        if (fs::remove_all(entry.path(), gone) > 0 && !gone) ++removed;
    }
    return removed;
}

// A folder of the list opened; the game folder as every road into it opens it, by the walk that judges the way
// to it: one someone else can change is not looked into at all.
std::optional<platform::Folder> open_own_folder(OwnFolder which, const fs::path& root) {
    if (which != OwnFolder::game) {
        auto open = platform::Folder::open(root);
        if (!open) return std::nullopt;
        return std::move(*open);
    }
    auto judged =
        platform::Folder::open_judged(root, platform::Folder::LinkAtName::refused, platform::MissingFolders::absent);
    if (!judged) return std::nullopt;
    if (auto* folder = std::get_if<platform::Folder>(&*judged)) return std::move(*folder);
    return std::nullopt;
}

}  // namespace

std::string self_update_temp(std::string_view program_stem) { return std::string(program_stem) + ".update.tmp"; }

std::vector<OwnTemporary> own_temporaries(std::string_view program_stem) {
    std::vector<OwnTemporary> list = {
        {OwnFolder::configuration, "config.json.tmp"},
        {OwnFolder::configuration, "session.json.tmp", true},
        {OwnFolder::configuration, "verify-cache.tmp"},
        // The key files of the two key stores, each through a temporary of the process that makes it.
        {OwnFolder::configuration, "*.pem.*.tmp", true},
        {OwnFolder::configuration, "*.tpmkey.*.tmp", true},
        {OwnFolder::saved_passwords, "*.tmp", true},
        {OwnFolder::installed_copy, "Vy Cindrel.*.tmp"},
        {OwnFolder::program, self_update_temp(program_stem)},
        {OwnFolder::desktop, "Vy Cindrel.desktop.tmp"},
        {OwnFolder::menu, "Vy Cindrel.desktop.tmp"},
        {OwnFolder::menu, "uk.tarnwick.vylauncher.desktop.tmp"},
        {OwnFolder::system_temp, std::string(exchange_folder_prefix) + "*", true},
    };
    for (std::string& game : launcher_names::written_whole_temporaries())
        list.push_back({OwnFolder::game, std::move(game)});
    return list;
}

bool matches_own_temporary(std::string_view pattern, std::string_view name) {
    const auto star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == name;
    if (!name.starts_with(pattern.substr(0, star))) return false;
    const std::string_view rest_pattern = pattern.substr(star + 1);
    // At least one character for the star, none of them a separator.
    for (std::size_t taken = star + 1; taken <= name.size(); ++taken) {
        if (name[taken - 1] == '/') return false;
        if (matches_own_temporary(rest_pattern, name.substr(taken))) return true;
    }
    return false;
}

std::uint64_t remove_left_temporaries(const OwnFolders& folders) {
    std::uint64_t removed = 0;
    // Each folder of the list read once, whatever the number of its patterns.
    std::map<std::pair<OwnFolder, std::string>, std::vector<std::string>> names;
    for (const OwnTemporary& temporary : own_temporaries(folders.program_stem)) {
        if (temporary.folder == OwnFolder::system_temp) continue;
        auto [folder, name] = split_pattern(temporary.pattern);
        names[{temporary.folder, folder}].push_back(std::move(name));
    }
    std::map<OwnFolder, std::optional<platform::Folder>> opened;
    for (const auto& [where, patterns] : names) {
        const auto root = folders.where.find(where.first);
        if (root == folders.where.end()) continue;
        auto& folder = opened[where.first];
        if (!folder) {
            folder = open_own_folder(where.first, root->second);
            if (!folder) continue;
        }
        auto listed = folder->list(where.second);
        if (!listed) continue;
        for (const auto& entry : *listed) {
            if (entry.kind == platform::FileKind::folder) continue;
            bool own = false;
            for (const std::string& pattern : patterns) own = own || matches_own_temporary(pattern, entry.name);
            if (!own) continue;
            const std::string relative = where.second.empty() ? entry.name : where.second + "/" + entry.name;
            if (auto gone = folder->remove_unheld(relative); gone && *gone) ++removed;
        }
    }
    if (const auto temp = folders.where.find(OwnFolder::system_temp); temp != folders.where.end())
        removed += remove_left_exchange_folders(temp->second);
    return removed;
}

}  // namespace vy
