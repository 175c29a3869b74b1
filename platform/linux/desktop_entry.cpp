#include "platform/linux/desktop_entry.h"

#include "platform/folders.h"

namespace vy::platform::desktop_entry {

std::string value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

std::string exec_argument(std::string_view argument) {
    // Quoting rules of the Exec key first (inside double quotes, `"`, "`", "$" and "\" take a backslash;
    // "%" is doubled so it is no field code), then the general escapes of a string value on top.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return value(quoted);
}

std::optional<std::filesystem::path> data_home() {
    if (auto v = env_var("XDG_DATA_HOME"); v && v->starts_with('/')) return std::filesystem::path(*v);
    if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".local" / "share";
    return std::nullopt;
}

}  // namespace vy::platform::desktop_entry
