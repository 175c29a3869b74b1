/*
 * Chooses which files get their content read before a launch, runs the verification over them and
 * turns its outcome into one verdict. A seed drives the sample; sample and critical paths become
 * the marked set, which may be topped up before run_verify receives it. The functions after that
 * look at entries one by one: each opens the game folder, resolves an entry to its own path or its
 * ".off" copy, and reports it as missing or changed.
 */
#include "src/updates/launch_check.h"

#include "records/unicode_text.h"

#include "manifest/game_folder.h"
#include "manifest/hashing.h"
#include "manifest/safe_path.h"
#include "src/updates/language_sets.h"

#include <algorithm>
#include <random>

namespace vy {
namespace {

constexpr std::string_view launcher_owned = "launcher-owned";

bool ends_with_dll(std::string_view path) { return text::ascii_iends_with(path, ".dll"); }

}  // namespace

std::uint64_t launch_sample_seed(std::chrono::system_clock::time_point now) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (since_epoch < 0) return 1;
    // The set low bit keeps the seed from being zero, which the generator in launch_sample could
    // not leave: 1000 becomes 1001, and 0 becomes 1.
    return static_cast<std::uint64_t>(since_epoch) | 1u;
}

// The same count and seed give the same indexes. A seed given by the caller must not be 0: the
// state would stay 0, each product would be 0, and the whole list would be picked.
std::set<std::size_t> launch_sample(std::size_t count, std::uint64_t seed) {
    constexpr std::uint64_t multiplier = 0x2545F4914F6CDD1DULL;
    std::set<std::size_t> picked;
    std::uint64_t x = seed;
    // The state advances once per index, picked or not. Remainders 0 to 4 out of 100 pass, which
    // gives the one in twenty; the product wraps at 64 bits by design of unsigned arithmetic.
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        // Only the product is tested; the state itself moves on unmultiplied.
        if ((x * multiplier) % 100 <= 4) picked.insert(i);
    }
    return picked;
}

// `sampled` holds positions, so it must have been drawn for this very list in this order; the
// result holds paths and no longer depends on positions.
std::unordered_set<std::string> collect_marked_paths(const EntryRefs& entries,
                                                     const std::unordered_set<std::string>& critical,
                                                     const std::set<std::size_t>& sampled) {
    std::unordered_set<std::string> marked;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (critical.contains(entries[i]->path) || sampled.contains(i)) marked.insert(entries[i]->path);
    }
    return marked;
}

std::unordered_set<std::string> top_up_sample(const EntryRefs& entries, const Manifest& manifest,
                                              const std::unordered_set<std::string>& marked, std::size_t least,
                                              std::uint64_t seed) {
    std::unordered_set<std::string> added;
    // An entry that fails this test must not count towards `least`, or the quota would be filled
    // by files whose content is not checked.
    const auto readable = [](const FileEntry& e) { return !is_preserved(e) && is_safe_relative_path(e.path); };
    const PathKey program(manifest.launch.exe);
    std::size_t read = 0;
    for (const FileEntry* entry : entries) {
        if (!readable(*entry)) continue;
        // The program is added without raising `read`, so it takes no place in the quota whether
        // or not it was marked already.
        if (program.names(entry->path)) {
            if (!marked.contains(entry->path)) added.insert(entry->path);
        } else if (marked.contains(entry->path)) {
            ++read;
        }
    }
    std::vector<const FileEntry*> rest;
    for (const FileEntry* entry : entries)
        if (readable(*entry) && !marked.contains(entry->path) && !added.contains(entry->path)) rest.push_back(entry);
    std::mt19937_64 draw(seed);
    std::shuffle(rest.begin(), rest.end(), draw);
    // With `least` 5 and two marked files counted above, `read` starts at 2 and three shuffled
    // entries are added. If it already reaches `least`, none is.
    for (std::size_t i = 0; i < rest.size() && read < least; ++i, ++read) added.insert(rest[i]->path);
    return added;
}

LaunchCheck verify_for_launch(const std::filesystem::path& install_dir, const Manifest& manifest,
                              const EntryRefs& entries, std::shared_ptr<TaskControl> control, ProgressSink sink,
                              const LaunchCheckOptions& options) {
    std::unordered_set<std::string> critical;
    for (const FileEntry* entry : critical_entries(manifest)) critical.insert(entry->path);
    // value_or evaluates its argument first, so the clock is read, and must be set, even when a
    // seed is given.
    const std::uint64_t seed = options.seed.value_or(launch_sample_seed(options.verify.clock->wall_now()));
    auto marked = collect_marked_paths(entries, critical, launch_sample(entries.size(), seed));
    if (options.least_sampled > 0) marked.merge(top_up_sample(entries, manifest, marked, options.least_sampled, seed));

    // Works on a copy, since both flags are forced on whatever the caller chose: without them
    // there would be nothing to hand over as `hashed` and `program_file`.
    VerifyRunOptions verify = options.verify;
    verify.keep_hashed = true;
    verify.keep_program = true;
    VerifyOutcome outcome = run_verify(install_dir, entries, PathKey(manifest.launch.exe), std::move(control),
                                       std::move(sink), marked, verify);
    LaunchCheck check;
    // A cancelled run leaves `failed` empty too, so callers must go by `ok`.
    if (outcome.cancelled) return check;
    check.hashed = std::move(outcome.hashed);
    check.program_file = std::move(outcome.program_file);
    for (const auto* list : {&outcome.missing, &outcome.mismatched})
        for (const FileEntry& entry : *list) check.failed.push_back(entry.path);
    std::sort(check.failed.begin(), check.failed.end());
    check.checked = outcome.checked;
    check.ok = check.failed.empty();
    return check;
}

LaunchCheck launch_verify_task(const std::filesystem::path& install_dir, std::string_view lang,
                               const Manifest& manifest, std::shared_ptr<TaskControl> control, ProgressSink sink,
                               const LaunchCheckOptions& options) {
    const auto [english, ukrainian] = language_sets_available(install_dir, lang);
    return verify_for_launch(install_dir, manifest, install_entries(manifest, english, ukrainian), std::move(control),
                             std::move(sink), options);
}

bool is_launcher_owned_dll(const FileEntry& entry) {
    return entry.file_class == launcher_owned && !is_user_file(entry.path) && ends_with_dll(entry.path);
}

namespace {

// The relative name of the entry's installed copy (itself, or parked as ".off"), followed only while it
// stays in the folder: a foreign file is no installed copy of the entry.
std::optional<std::string> installed_name(const GameFolder& folder, const FileEntry& entry) {
    // The entry's own path wins over the ".off" copy. A folder or an absent file at the first name
    // moves on to the second, but a link out of the game folder at either name ends the search.
    for (std::string name : {entry.path, entry.path + ".off"}) {
        const auto info = folder.info(name, true);
        if (info && info->kind == platform::FileKind::regular) return name;
        if (!info && is_link_out_of_game_folder(info.error())) return std::nullopt;
    }
    return std::nullopt;
}

// The path test comes first, so an unsafe path is not missing even when the folder could not be
// opened; other entries then all are.
bool entry_missing(const GameFolder* folder, const FileEntry& entry) {
    if (!is_safe_relative_path(entry.path)) return false;
    if (folder == nullptr) return true;
    // A switched-off DLL counts as present through its ".off" copy.
    if (is_launcher_owned_dll(entry)) return !installed_name(*folder, entry);
    return !folder->info(entry.path, true);
}

// An unopened folder or absent copy answers false here, leaving it to entry_missing to report.
bool entry_changed(const GameFolder* folder, const FileEntry& entry, VerifyCache* cache) {
    if (folder == nullptr || !is_launcher_owned_dll(entry)) return false;
    const auto name = installed_name(*folder, entry);
    if (!name) return false;
    const auto info = folder->info(*name, true);
    // A differing length settles it without reading the file.
    if (!info || info->size != entry.size) return true;
    const auto hash = hash_file_cached(folder->path_of(*name), *info, true, cache, [&]() -> Result<std::string> {
        auto opened = folder->open_reading(*name);
        if (!opened) return std::move(opened).error();
        return sha256_stream(*opened);
    });
    // A copy that cannot be opened or read counts as changed.
    return !hash || *hash != entry.sha256;
}

// Drops the reason for a failed open; callers pass a null folder on instead.
std::optional<GameFolder> folder_at(const std::filesystem::path& install_dir) {
    auto folder = GameFolder::open(install_dir);
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

}  // namespace

std::optional<std::filesystem::path> resolve_installed_path(const std::filesystem::path& install_dir,
                                                            const FileEntry& entry) {
    const auto folder = folder_at(install_dir);
    if (!folder) return std::nullopt;
    const auto name = installed_name(*folder, entry);
    if (!name) return std::nullopt;
    return folder->path_of(*name);
}

bool protected_entry_missing(const std::filesystem::path& install_dir, const FileEntry& entry) {
    const auto folder = folder_at(install_dir);
    return entry_missing(folder ? &*folder : nullptr, entry);
}

bool protected_entry_changed(const std::filesystem::path& install_dir, const FileEntry& entry, VerifyCache* cache) {
    const auto folder = folder_at(install_dir);
    return entry_changed(folder ? &*folder : nullptr, entry, cache);
}

// Opens the folder once for the whole list and returns copies in the order of `entries`.
std::vector<FileEntry> missing_protected_entries(const std::filesystem::path& install_dir, const EntryRefs& entries) {
    std::vector<FileEntry> missing;
    const auto folder = folder_at(install_dir);
    for (const FileEntry* entry : entries)
        if (entry_missing(folder ? &*folder : nullptr, *entry)) missing.push_back(*entry);
    return missing;
}

std::vector<FileEntry> changed_launcher_owned_entries(const std::filesystem::path& install_dir,
                                                      const std::vector<FileEntry>& files, VerifyCache* cache) {
    std::vector<FileEntry> changed;
    const auto folder = folder_at(install_dir);
    for (const FileEntry& entry : files)
        if (entry.file_class == launcher_owned && entry_changed(folder ? &*folder : nullptr, entry, cache))
            changed.push_back(entry);
    return changed;
}

}  // namespace vy
