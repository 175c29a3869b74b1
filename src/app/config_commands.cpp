#include "src/app/config_commands.h"

#include "manifest/game_folder.h"
#include "platform/sysinfo.h"
#include "records/command_results.h"
#include "src/core/config_store.h"
#include "src/core/try_permit.h"

namespace vy {

Result<LauncherConfig> get_config(Configuration& configuration) { return configuration.launcher_config.copy(); }

Result<void> save_config(const Services& services, Configuration& configuration, const SaveConfigArgs& args) {
    // The page's fields go onto the configuration held under the lock, so a change another command made since
    // the page read it stays, whatever the order in which the two come.
    return configuration.launcher_config.with([&](LauncherConfig& live) -> Result<void> {
        LauncherConfig next = args.changed ? live : args.config;
        for (const std::string& name : args.changed.value_or(std::vector<std::string>{})) {
            if (!copy_config_field(name, args.config, next)) {
                return Error("неизвестное поле конфигурации: " + excerpt(name));
            }
        }
        if (auto failure = validate_config(next, services.endpoints)) return Error(*failure);
        // A folder newly chosen must be one nobody else can change; the one in use is refused by each road
        // instead, so that a save of other settings still goes through.
        if (next.install_dir != live.install_dir) {
            if (auto trusted = check_game_folder_trust(next.install_dir); !trusted) return std::move(trusted).error();
        }
        if (auto written = write_config(next, configuration.config_path); !written) return std::move(written).error();
        live = std::move(next);
        return ok();
    });
}

Result<LauncherConfig> set_local_client(const EnabledArgs&) { return Error("Только в ЗБТ / ZBT only"); }

Result<LauncherConfig> set_client(const Services& services, Configuration& configuration, FileTasks& tasks,
                                  LaunchState& launch, const ClientArgs& args) {
    const TryPermit permit(launch.launch_lock);
    if (!permit.held()) return Error("Идёт запуск игры / Launch in progress");
    const std::string& id = args.client;
    return configuration.launcher_config.with([&](LauncherConfig& live) -> Result<LauncherConfig> {
        if (id != live_client_id) {
            const std::string quoted = excerpt(id);
            return Error("Неизвестный клиент игры: " + quoted + " / Unknown game client: " + quoted);
        }
        if (live.client != live_client_id) {
            switch_client(live, id, services.endpoints);
            auto written = write_config(live, configuration.config_path);
            // The memory holds the new client now, written or not: a kept manifest would be the former
            // client's, and the next update would install it into the new folder.
            tasks.manifest_cache.set(std::nullopt);
            if (!written) return std::move(written).error();
        }
        return live;
    });
}

Result<AppInfo> app_info(Configuration& configuration) {
    AppInfo info;
    info.channel = "release";
    info.local_client = false;  // whatever the configuration holds: no local client in this release
    info.version = launcher_version;
    info.client = configuration.launcher_config.with([](const LauncherConfig& c) { return c.client; });
    info.clients = {live_client_id};
    info.platform = "windows";
    info.desktop = std::string(platform::desktop_services());
    return info;
}

}  // namespace vy
