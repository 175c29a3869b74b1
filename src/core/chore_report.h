#pragma once
// Chores that must not stop an update or a settings change report their failures on the process's standard
// error stream, one line each, not in the launcher log.

#include <cstdio>
#include <string>
#include <string_view>

namespace vy {

inline void report_chore(std::string_view line) {
    std::string out(line);
    out += '\n';
    // One write per line, so the lines of concurrent chores do not mix.
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vy
