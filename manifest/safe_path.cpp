#include "manifest/safe_path.h"

#include <system_error>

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

// `path` lies at or below `root`, component by component; both are absolute and free of "." and "..".
bool lies_within(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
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

std::optional<fs::path> join_inside(const fs::path& base, std::string_view relative, LastComponent last) {
    auto joined = safe_join(base, relative);
    if (!joined) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(base, ec);
    if (ec) return std::nullopt;
    fs::path walked = base;
    bool inside = true;
    for_each_component(relative, [&](std::string_view c) {
        if (!inside || c == ".") return;
        walked /= fs::path(c);
        if (walked == *joined && last == LastComponent::acted_on) return;
        std::error_code missing;
        const fs::file_status status = fs::symlink_status(walked, missing);
        // Nothing below a missing name exists yet; what is created there is created inside.
        if (missing || !fs::exists(status) || !fs::is_symlink(status)) return;
        std::error_code dangling;
        const fs::path target = fs::canonical(walked, dangling);
        inside = !dangling && lies_within(root, target);
    });
    if (!inside) return std::nullopt;
    return joined;
}

Error link_out_of_game_folder(std::string_view relative) {
    return Error(std::string(relative) + ": ссылка ведёт за пределы папки игры / a link leads out of the game folder");
}

Result<fs::path> game_folder_path(const fs::path& base, std::string_view relative, LastComponent last) {
    if (!is_safe_relative_path(relative)) return Error("небезопасный путь: " + std::string(relative));
    auto joined = join_inside(base, relative, last);
    if (!joined) return link_out_of_game_folder(relative);
    return std::move(*joined);
}

Result<std::pair<fs::path, fs::path>> game_folder_paths(const fs::path& base, std::string_view first,
                                                        std::string_view second) {
    auto one = game_folder_path(base, first);
    if (!one) return std::move(one).error();
    auto other = game_folder_path(base, second);
    if (!other) return std::move(other).error();
    return std::pair(std::move(*one), std::move(*other));
}

Result<ReplacedPath> game_folder_replaced_path(const fs::path& base, std::string_view relative,
                                               std::string_view temp_relative) {
    auto paths = game_folder_paths(base, relative, temp_relative);
    if (!paths) return std::move(paths).error();
    return ReplacedPath{std::move(paths->first), std::move(paths->second)};
}

std::string path_key(std::string_view relative) {
    std::string key;
    for_each_component(relative, [&key](std::string_view c) {
        if (c == ".") return;
        if (!key.empty()) key += '/';
        for (char ch : c) key += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    });
    return key;
}

}  // namespace vy
