#include "src/app/page_contract.h"

#include "src/app/dispatch.h"

namespace vy {
namespace {

// A record's keys as its own writer writes them, in order: every key is always written, so a default record
// shows them all.
template <class R>
nlohmann::json written_keys() {
    auto text = answer_json(R{});
    nlohmann::json keys = nlohmann::json::array();
    if (!text) return keys;
    const auto ordered = nlohmann::ordered_json::parse(*text);
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    return keys;
}

template <class... R>
nlohmann::json records_of() {
    nlohmann::json records = nlohmann::json::object();
    ((records[std::string(record_name<R>)] = written_keys<R>()), ...);
    return records;
}

}  // namespace

nlohmann::json page_contract() {
    nlohmann::json commands = nlohmann::json::array();
    for (const Command& c : command_table()) {
        nlohmann::json entry = c.contract();
        entry["name"] = c.name;
        entry["mode"] = c.mode == Mode::async ? "async" : "short";
        commands.push_back(std::move(entry));
    }
    return {{"commands", std::move(commands)},
            {"records", records_of<PlayResult, CheckUpdateResult, VerifyResult, SelfUpdateInfo, DiskSpace, GameWindows,
                                   ClientSettings, AppInfo, Diagnostics, DeviceStatus, MeOverview, AccountOverview,
                                   Character, SiteResponse, EnvStatus, StartData, PollData, AttestDone, Me, GameAccount,
                                   ReportData, ServerStatus, PatchNote, LauncherConfig, ClientSlot>()}};
}

}  // namespace vy
