#pragma once
// The payloads of the events the back end pushes to the page, written compactly like the command results
// (compact_json). The third event, "api-base-changed", carries a bare JSON string: compact_json(base).

#include "records/compact_json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vy {

inline constexpr std::string_view update_progress_event = "update:progress";
inline constexpr std::string_view env_progress_event = "env:progress";
inline constexpr std::string_view api_base_changed_event = "api-base-changed";

// "update:progress": phase "download", "verify" or "copy".
struct DownloadProgress {
    std::string phase;
    std::uint64_t processed = 0;
    std::uint64_t total = 0;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t speed_bps = 0;
    std::uint64_t eta_secs = 0;
    std::string current;  // "" when nothing is current; never null
    bool paused = false;
    bool done = false;

    bool operator==(const DownloadProgress&) const = default;
};

// "env:progress": step "rosetta", "download", "unpack" or "prefix".
struct EnvProgress {
    std::string step;
    std::uint64_t processed = 0;
    std::uint64_t total = 0;
    std::string message;

    bool operator==(const EnvProgress&) const = default;
};

void write_json(json::Writer& w, const DownloadProgress& p);
void write_json(json::Writer& w, const EnvProgress& p);

}  // namespace vy
