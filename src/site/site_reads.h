#pragma once
// Three small reads of the site for the page: the language for the player's location, the latest patch
// notes, and the signed-in player's cabinet summary.

#include "records/command_results.h"
#include "records/error.h"
#include "records/command_args.h"
#include "src/identity/session_parts.h"

#include <optional>
#include <string>
#include <string_view>

namespace vy {

// "en" and "uk" as they are; everything else, missing included, "ru".
std::string patch_notes_language(const std::optional<std::string>& lang);

// geo_locale: "ru", "en", "uk" or null; never fails.
Result<std::optional<std::string>> geo_locale(const Services& services, Configuration& configuration);
// patch_notes: lang (optional text). A list of PatchNote.
Result<std::vector<PatchNote>> patch_notes(const Services& services, Configuration& configuration,
                                           const PatchNotesArgs& args);
// me_overview: the MeOverview of the signed-in player.
Result<MeOverview> me_overview(SessionParts parts);

}  // namespace vy
