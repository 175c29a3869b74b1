#include "src/core/config_store.h"

#include "manifest/game_folder.h"
#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/regular_file.h"
#include "platform/folders.h"
#include "src/core/error_context.h"
#include "src/core/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vy {

LauncherConfig default_config(const Endpoints& e) {
    LauncherConfig c;
    c.install_dir = e.default_install_dir;
    c.manifest_url = e.default_manifest_url;
    c.api_base = e.default_site_base;
    c.server_host = e.game_server_host;
    c.server_port = 2106;
    c.concurrency = 6;
    c.zbt_layer_migrated = true;
    return c;
}

namespace {

bool contains(const std::vector<std::string>& values, std::string_view v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

void rewrite_retired_values(LauncherConfig& c, const Endpoints& e) {
    const bool on_code_host = std::any_of(e.retired_manifest_prefixes.begin(), e.retired_manifest_prefixes.end(),
                                          [&](const std::string& p) { return c.manifest_url.starts_with(p); });
    if (on_code_host && c.manifest_url.find(e.retired_manifest_marker) != std::string::npos) {
        c.manifest_url = e.default_manifest_url;
    }
    std::string_view base = c.api_base;
    while (base.ends_with('/')) base.remove_suffix(1);
    if (contains(e.retired_site_bases, base)) c.api_base = e.default_site_base;
    if (c.manifest_url == e.retired_manifest_url) c.manifest_url = e.default_manifest_url;
    if (contains(e.retired_server_hosts, c.server_host)) c.server_host = e.game_server_host;
}

// Longest text the page may store in a configuration field: any real path, address or name fits with room to
// spare, and a stored text is copied into every settings command's answer.
constexpr std::size_t config_text_limit = 4096;

std::optional<std::string> text_rule(std::string_view field, std::string_view value) {
    if (value.size() > config_text_limit) {
        return std::string(field) + " длиннее " + std::to_string(config_text_limit) + " байт";
    }
    return std::nullopt;
}

// C0 controls, DEL, and C1 controls in their UTF-8 form.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> install_dir_rule(std::string_view install_dir) {
    // The system calls would cut the path at a NUL and work on another folder.
    if (install_dir.find('\0') != std::string_view::npos) return std::string("install_dir содержит символ NUL");
    // A line feed or another control character makes a folder the player cannot see or type, and breaks
    // every line of the log that names it.
    if (has_control_character(install_dir)) return std::string("install_dir содержит управляющий символ");
    if (!platform::is_absolute_user_path(install_dir)) return std::string("install_dir должен быть абсолютным путём");
    // The launcher writes, sweeps and deletes inside the game folder: never in one that holds far more.
    if (platform::is_unfit_game_folder(install_dir)) return unfit_game_folder_text(install_dir);
    return std::nullopt;
}

std::optional<std::string> manifest_url_rule(std::string_view manifest_url, const Endpoints& e) {
    if (auto failure = text_rule("manifest_url", manifest_url)) return failure;
    if (!is_trusted_url(manifest_url, e)) return "недоверенный manifest_url: " + excerpt(manifest_url);
    return std::nullopt;
}

std::optional<std::string> folder_rule(std::string_view install_dir) {
    if (auto failure = text_rule("install_dir", install_dir)) return failure;
    return install_dir_rule(install_dir);
}

// The rules of a client's own values, as the page's save and the client switch apply them.
std::optional<std::string> slot_rule(std::string_view install_dir, std::string_view manifest_url, const Endpoints& e) {
    if (auto failure = manifest_url_rule(manifest_url, e)) return failure;
    return folder_rule(install_dir);
}

bool record_too_large(const LauncherConfig& c) {
    auto text = serialize_launcher_config_pretty(c);
    return text && text->size() > config_record_limit;
}

// The rules of a configuration, in order. A check (`mend` false) stops at the first failure and answers its
// text. A mend brings every value that fails back to one the rules accept, logs it, and goes on: a stored
// file written by an older launcher or by hand must not make every later save fail.
std::optional<std::string> walk_rules(LauncherConfig& c, const Endpoints& e, bool mend) {
    std::optional<std::string> first;
    // True when the walk stops here.
    const auto failed = [&](std::string text, auto&& put_right) {
        if (!mend) {
            first = std::move(text);
            return true;
        }
        log_line("config.json: stored value not used: " + text);
        put_right();
        return false;
    };
    const LauncherConfig fresh = default_config(e);
    const std::pair<std::string_view, std::string LauncherConfig::*> texts[] = {
        {"manifest_url", &LauncherConfig::manifest_url}, {"api_base", &LauncherConfig::api_base},
        {"install_dir", &LauncherConfig::install_dir},   {"server_host", &LauncherConfig::server_host},
        {"language", &LauncherConfig::language},         {"client", &LauncherConfig::client},
    };
    for (const auto& [field, member] : texts) {
        if (auto f = text_rule(field, c.*member); f && failed(*f, [&] { c.*member = fresh.*member; })) return first;
    }
    if (!is_trusted_url(c.manifest_url, e) &&
        failed("недоверенный manifest_url: " + c.manifest_url, [&] { c.manifest_url = fresh.manifest_url; })) {
        return first;
    }
    if (!is_trusted_url(c.api_base, e) &&
        failed("недоверенный api_base: " + c.api_base, [&] { c.api_base = fresh.api_base; })) {
        return first;
    }
    if (auto f = install_dir_rule(c.install_dir); f && failed(*f, [&] { c.install_dir = fresh.install_dir; })) {
        return first;
    }
    if ((c.concurrency < 1 || c.concurrency > 32) && failed("concurrency должен быть 1..32", [&] {
            c.concurrency = std::clamp<std::uint64_t>(c.concurrency, 1, 32);
        })) {
        return first;
    }
    if (!is_language_code(c.language) &&
        failed(unknown_language_error(c.language), [&] { c.language = fresh.language; })) {
        return first;
    }
    if (c.other_clients.size() > other_clients_limit &&
        failed("other_clients: больше " + std::to_string(other_clients_limit) + " клиентов", [&] {
            c.other_clients.erase(std::next(c.other_clients.begin(), other_clients_limit), c.other_clients.end());
        })) {
        return first;
    }
    // Another client's values become the active ones at a switch: they meet the same rules now.
    for (auto it = c.other_clients.begin(); it != c.other_clients.end();) {
        bool drop = false;
        if (auto f = text_rule("other_clients", it->first); f && failed(*f, [&] { drop = true; })) return first;
        ClientSlot& slot = it->second;
        if (auto f = drop ? std::nullopt : slot_rule(slot.install_dir, slot.manifest_url, e);
            f && failed("other_clients." + excerpt(it->first) + ": " + *f, [&] {
                if (manifest_url_rule(slot.manifest_url, e)) slot.manifest_url = fresh.manifest_url;
                if (folder_rule(slot.install_dir)) slot.install_dir = fresh.install_dir;
            })) {
            return first;
        }
        it = drop ? c.other_clients.erase(it) : std::next(it);
    }
    // Each text fits on its own, yet together they must still make a small file.
    if (record_too_large(c) && failed("конфигурация длиннее " + std::to_string(config_record_limit) + " байт", [&] {
            while (record_too_large(c) && !c.other_clients.empty())
                c.other_clients.erase(std::prev(c.other_clients.end()));
        })) {
        return first;
    }
    return first;
}

}  // namespace

std::string unfit_game_folder_text(std::string_view install_dir) {
    const std::string dir = excerpt(install_dir);
    return "Папка игры не может быть корнем, домашней или системной папкой: " + dir +
           ". Выберите отдельную папку / The game folder cannot be the root, the home or a system folder: " + dir +
           ". Choose a folder of its own";
}

std::optional<std::string> read_stored_config(const std::filesystem::path& path) {
    // Only a regular file of a saved record's size: a pipe in its place must not hold up the start.
    auto bytes = platform::read_regular_file(path, config_record_limit);
    if (bytes) return std::move(*bytes);
    if (!platform::is_missing(path))
        log_line("config.json не прочитан: " + path.string() + ": " + bytes.error().display());
    return std::nullopt;
}

LauncherConfig load_config(const std::filesystem::path& path, const Endpoints& endpoints) {
    LauncherConfig config = default_config(endpoints);
    if (auto bytes = read_stored_config(path)) {
        if (auto parsed = deserialize_launcher_config(*bytes)) config = std::move(*parsed);
    }
    rewrite_retired_values(config, endpoints);
    const bool switched = config.client != live_client_id;
    if (switched) switch_client(config, live_client_id, endpoints);
    walk_rules(config, endpoints, true);
    if (switched) (void)write_config(config, path);
    return config;
}

Result<void> write_config(const LauncherConfig& config, const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        // The configuration folder also holds the session, the saved passwords and the device key.
        if (auto r = platform::create_folder_tree(path.parent_path(), platform::FolderAccess::owner_only); !r)
            return path_context(std::move(r), ContextKind::create, path.parent_path());
    }
    auto text = serialize_launcher_config_pretty(config);
    if (!text) return std::move(text).error();
    std::filesystem::path temp = path;
    temp += ".tmp";
    return path_context(platform::write_file_atomic(path, *text, temp), ContextKind::write, path);
}

void switch_client(LauncherConfig& c, const std::string& id, const Endpoints& e) {
    ClientSlot former{c.install_dir, c.manifest_url, c.defender_excluded};
    const std::string former_id = c.client;
    ClientSlot next{e.default_install_dir, e.default_manifest_url, false};
    if (auto it = c.other_clients.find(id); it != c.other_clients.end()) {
        // A slot planted in config.json must not lead the launcher to a host or folder the page could not save.
        if (auto failure = slot_rule(it->second.install_dir, it->second.manifest_url, e)) {
            log_line("client " + excerpt(id) + ": stored values not used: " + *failure);
        } else {
            next = std::move(it->second);
        }
        c.other_clients.erase(it);
    }
    c.client = id;
    c.other_clients.insert_or_assign(former_id, std::move(former));
    c.install_dir = std::move(next.install_dir);
    c.manifest_url = std::move(next.manifest_url);
    c.defender_excluded = next.defender_excluded;
}

std::optional<std::string> validate_config(const LauncherConfig& c, const Endpoints& e) {
    LauncherConfig checked = c;
    return walk_rules(checked, e, false);
}

bool is_language_code(std::string_view code) { return code == "ru" || code == "en" || code == "ua" || code == "uk"; }

std::string unknown_language_error(std::string_view lang) { return "неизвестный язык: " + excerpt(lang); }

bool is_trusted_url(std::string_view url, const Endpoints& e) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || !url.starts_with(scheme)) return false;
    const std::string_view rest = url.substr(scheme.size());
    const std::size_t host_end = rest.find_first_of("/:");
    // A "?" or "#" right after the name stays part of the host and makes it unknown.
    if (!contains(e.trusted_hosts, rest.substr(0, host_end))) return false;
    // User information ("https://trusted:x@evil/") would make the client connect to another host.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    if (host_end != std::string_view::npos && rest[host_end] == ':') {
        const std::string_view port = authority.substr(std::min(host_end + 1, authority.size()));
        if (!std::all_of(port.begin(), port.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return false;
    }
    return true;
}

bool is_client_dir(const std::filesystem::path& dir) { return file_present(dir, "system/Vy.exe"); }

std::optional<std::filesystem::path> read_install_dir_from_config(const Endpoints& endpoints) {
    std::optional<std::filesystem::path> first;
    if (auto appdata = platform::env_var("APPDATA")) {
        const auto path = std::filesystem::path(*appdata) / app_identifier / "config.json";
        if (auto bytes = read_stored_config(path)) {
            const auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
            if (parsed.is_object()) {
                if (auto it = parsed.find("install_dir"); it != parsed.end() && it->is_string()) {
                    first = it->get<std::string>();
                }
            }
        }
    }
    if (first && is_client_dir(*first)) return first;
    const std::filesystem::path fallback = endpoints.default_install_dir;
    if (is_client_dir(fallback)) return fallback;
    return std::nullopt;
}

}  // namespace vy
