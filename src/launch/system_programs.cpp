#include "src/launch/system_programs.h"

#include "src/core/build_defaults.h"
#include "records/unicode_text.h"

#include <mutex>
#include <optional>

namespace vy {
namespace {

std::mutex programs_mutex;
std::optional<SystemPrograms> replaced;

}  // namespace

SystemPrograms system_programs() {
    std::lock_guard lock(programs_mutex);
    if (replaced) return *replaced;
    return SystemPrograms{VY_POWERSHELL_PATH, VY_CMD_PATH};
}

ScopedSystemPrograms::ScopedSystemPrograms(SystemPrograms programs) {
    std::lock_guard lock(programs_mutex);
    replaced = std::move(programs);
}

ScopedSystemPrograms::~ScopedSystemPrograms() {
    std::lock_guard lock(programs_mutex);
    replaced.reset();
}

std::string powershell_literal(std::string_view text) {
    const std::string valid = text::from_utf8_lossy(text);
    std::string out = "'";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        if (c == '\'') {
            out += "''";
            continue;
        }
        // U+2018..U+201B are E2 80 98..9B.
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(valid[k]); };
        if (byte(i) == 0xE2 && i + 2 < valid.size() && byte(i + 1) == 0x80 && byte(i + 2) >= 0x98 &&
            byte(i + 2) <= 0x9B) {
            const std::string quote = valid.substr(i, 3);
            out += quote + quote;
            i += 2;
            continue;
        }
        out += c;
    }
    out += "'";
    return out;
}

std::variant<int, platform::StartFailure> run_powershell(const std::string& script, platform::ChildOutput output) {
    platform::ChildStart start;
    start.program = system_programs().powershell;
    start.args = {"-NoProfile", "-WindowStyle", "Hidden", "-Command", script};
    start.output = output;
    start.no_window = true;
    auto started = platform::start_child(start);
    if (auto* failure = std::get_if<platform::StartFailure>(&started)) return std::move(*failure);
    return std::get<platform::Child>(started).wait();
}

}  // namespace vy
