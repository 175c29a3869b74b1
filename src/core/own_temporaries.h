#pragma once
// Every temporary the launcher writes, in every folder it writes, in one list. A writer killed or cut off by a
// power cut between its write and its placing leaves its temporary behind: a half-written record, or a whole
// secret (a session token, a saved password, a private key) that nothing else would ever remove. At start each
// one that no writer holds (the claim every writer takes, tested as the writers test it) is removed.
//
// The temporaries of downloads are not here: the next run resumes them, and the sweep of the game folder
// removes them once no update wants them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

enum class OwnFolder {
    configuration,    // the configuration folder: the configuration, the session, the keys, the verify cache
    saved_passwords,  // the saved game passwords' files
    installed_copy,   // the folder the launcher installs itself to
    program,          // the folder of the running program, where a self-update writes its new program
    desktop,          // the desktop's shortcut
    menu,             // the applications menu's entry and the notification identity
    game,             // the game folder: the records, the rewritten client files, the player files' backups
    system_temp,      // the system's temporary folder: the key activation's exchange folders
};

struct OwnTemporary {
    OwnFolder folder;
    // The temporary's path in its folder; one "*" stands for what varies (a login, a process id, a stamp).
    std::string pattern;
    // It holds a token, a password, a private key or an activation's secret.
    bool secret = false;
};

// The exchange folder of one key activation, in the system's temporary folder: "vellmora-attest-{pid}-{ns}".
inline constexpr std::string_view exchange_folder_prefix = "vellmora-attest-";
// The self-update's temporary beside the program named `program_stem`: "{program_stem}.update.tmp".
std::string self_update_temp(std::string_view program_stem);

// The list. In the program folder the pattern names the running program's own temporary only.
std::vector<OwnTemporary> own_temporaries(std::string_view program_stem);

// Whether `name` (a path in the folder) is what `pattern` describes; the "*" stands for at least one character
// and never for a "/".
bool matches_own_temporary(std::string_view pattern, std::string_view name);

// Where each folder lies here; a folder left out is not looked at.
struct OwnFolders {
    std::map<OwnFolder, std::filesystem::path> where;
    std::string program_stem;
};

// Removes every temporary of the list that lies in `folders` and no writer holds, in any process of any user
// (a link at one is removed as a link, never followed), and every exchange folder of a process that is gone.
// Nothing else is touched, and nothing fails the start: the number removed.
std::uint64_t remove_left_temporaries(const OwnFolders& folders);

}  // namespace vy
