#include "manifest/safe_path.h"

namespace vy {
namespace fs = std::filesystem;
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Calls `f` with each non-empty component between separators.
template <class F>
void for_each_component(std::string_view path, F&& f) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        if (end > start) f(path.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

bool is_safe_relative_path(std::string_view relative) {
    if (relative.empty()) return false;
    // Every network, device and verbatim prefix starts with two separators, so a leading separator of
    // either kind covers them along with a plain root.
    if (is_separator(relative[0])) return false;
    // A drive prefix: an ASCII letter and a colon, with or without a separator after it.
    if (relative.size() >= 2 && is_ascii_letter(relative[0]) && relative[1] == ':') return false;
    // The system cuts a path at a NUL byte, so "..<NUL>x" would reach it as "..". Windows refuses such a
    // name outright; here it is refused before it can name anything.
    if (relative.find('\0') != std::string_view::npos) return false;
    bool parent = false;
    for_each_component(relative, [&parent](std::string_view c) { parent = parent || c == ".."; });
    return !parent;
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
    if (!is_safe_relative_path(relative)) return std::nullopt;
    std::filesystem::path joined = base;
    // Component by component, so that "\" separates on this host too; a component holds no separator,
    // so appending it can never replace the base.
    for_each_component(relative, [&joined](std::string_view c) {
        if (c != ".") joined /= std::filesystem::path(c);
    });
    return joined;
}

std::optional<std::string> normal_relative_path(std::string_view relative) {
    if (!is_safe_relative_path(relative)) return std::nullopt;
    std::string key;
    for_each_component(relative, [&key](std::string_view c) {
        if (c == ".") return;
        if (!key.empty()) key += '/';
        key += c;
    });
    return key;
}

namespace {
constexpr std::string_view link_out_text = ": ссылка ведёт за пределы папки игры / a link leads out of the game folder";
}

Error link_out_of_game_folder(std::string_view relative) {
    return Error(std::string(relative).append(link_out_text)).with_kind(ErrorKind::leads_out);
}

bool is_link_out_of_game_folder(const Error& error) { return error.kind() == ErrorKind::leads_out; }

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string path_key(std::string_view relative) {
    std::string key;
    for_each_component(relative, [&key](std::string_view c) {
        if (c == ".") return;
        if (!key.empty()) key += '/';
        for (char ch : c) key += ascii_lower(ch);
    });
    return key;
}

bool PathKey::names(std::string_view relative) const {
    if (key_.empty()) return false;
    // The key as path_key would write it, compared as it goes; most paths differ within their first bytes.
    std::size_t at = 0;
    bool differs = false;
    for_each_component(relative, [&](std::string_view c) {
        if (differs || c == ".") return;
        if (at > 0 && (at >= key_.size() || key_[at++] != '/')) {
            differs = true;
            return;
        }
        if (key_.size() - at < c.size()) {
            differs = true;
            return;
        }
        for (char ch : c) {
            if (key_[at++] != ascii_lower(ch)) {
                differs = true;
                return;
            }
        }
    });
    return !differs && at == key_.size();
}

}  // namespace vy
