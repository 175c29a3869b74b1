/*
 * Switches the game client's language by editing its localization file, whose body is XORed with a
 * one-byte key behind a fixed-size header. The body is unscrambled, changed in place as raw text,
 * scrambled again and put back behind the same header bytes. Two layouts are handled: with
 * "Russia_Code=" the language depends on that code, without it on the number of a named set. The
 * queries treat an unreadable file as an empty body, while apply_client_language reports it as an
 * error.
 */
#include "src/launch/client_language.h"

#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "platform/file_ops.h"
#include "records/unicode_text.h"
#include "src/core/error_context.h"

#include "src/core/build_defaults.h"
#include "src/core/config_store.h"

namespace vy {
namespace {

constexpr std::string_view localization_relative = launcher_names::localization;

bool contains(std::string_view body, std::string_view what) { return body.find(what) != std::string_view::npos; }

// The body's text after the first "Language=", with its digits replaced; nothing when there is none.
std::optional<std::string> replace_set_number(std::string_view body, std::string_view number) {
    constexpr std::string_view key = "Language=";
    const std::size_t at = body.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // Only the digits right after the key are replaced, so the line end survives: "Language=3\r\n"
    // with "12" becomes "Language=12\r\n". If no digits follow, the number is simply inserted.
    std::size_t end = at + key.size();
    while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
    return std::string(body.substr(0, at + key.size())) + std::string(number) + std::string(body.substr(end));
}

// The body of the file, or empty when it cannot be read, holds no body or lies outside the game folder.
std::string read_body(const std::filesystem::path& install_dir) {
    auto folder = GameFolder::open(install_dir);
    // Callers cannot tell a failure from an empty body; either way they find no marker and treat
    // Ukrainian as absent.
    if (!folder) return {};
    auto file = folder->read(localization_relative, client_file_limit);
    return file ? unscramble_localization(*file) : std::string();
}

}  // namespace

std::uint8_t localization_key() { return static_cast<std::uint8_t>(VY_LOCALIZATION_XOR_KEY); }

std::string unscramble_localization(std::string_view file) {
    if (file.size() <= localization_header_size) return {};
    std::string body(file.substr(localization_header_size));
    // XOR with the same byte undoes itself, so scramble_localization uses the same step to restore
    // the file's form.
    for (char& c : body) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ localization_key());
    return body;
}

// `header` is copied as it is and must be the file's own leading bytes; only `body` is expected in
// plain form.
std::string scramble_localization(std::string_view header, std::string_view body) {
    std::string out(header);
    out.reserve(header.size() + body.size());
    for (char c : body) out.push_back(static_cast<char>(static_cast<std::uint8_t>(c) ^ localization_key()));
    return out;
}

// Needs both the files on disk and a marker in the unscrambled body. localization_supports_ua asks
// for the marker alone, so it can be true where this is false.
bool ukrainian_set_installed(const std::filesystem::path& install_dir, std::string_view body) {
    return ukrainian_files_present(install_dir) && (contains(body, "Russia_Code=") || contains(body, "Poland_Code=ua"));
}

bool localization_supports_ua(const std::filesystem::path& install_dir) {
    const std::string body = read_body(install_dir);
    return contains(body, "Russia_Code=") || contains(body, "Poland_Code=ua");
}

std::optional<std::string> find_language_set_index(std::string_view body, std::string_view name) {
    // Marks before the section's header would hide it.
    const std::string text = text::from_utf8_lossy(text::skip_byte_order_marks(body));
    bool inside = false;
    std::size_t start = 0;
    // "<=" lets the last line be read when it has no line feed; `start` then becomes size + 1 and
    // ends the loop. A text ending in a line feed gives one more empty line, which matches
    // nothing.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view raw(text.data() + start, end - start);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        const std::string line = text::trim_white_space(raw);
        start = end + 1;
        if (line.starts_with('[')) {
            // Each header sets the flag anew, so entries count only until the next section starts.
            inside = text::ascii_iequals(line, "[LanguageSet]");
            continue;
        }
        if (!inside) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = text::trim_white_space(std::string_view(line).substr(0, eq));
        const std::string value = text::trim_white_space(std::string_view(line).substr(eq + 1));
        const bool digits = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
        // The key is returned as written: "2=Russia" looked up as "russia" gives "2", and "02"
        // would stay "02". The first match wins.
        if (digits && text::ascii_iequals(value, name)) return key;
    }
    return std::nullopt;
}

std::optional<std::string> set_russia_code(std::string_view body, std::string_view code) {
    constexpr std::string_view key = "Russia_Code=";
    const std::size_t at = body.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t value_start = at + key.size();
    std::size_t value_end = body.find_first_of("\r\n", value_start);
    // The old code runs to the line break, which is kept, or to the end of the body when the line
    // is the last one.
    if (value_end == std::string_view::npos) value_end = body.size();
    return std::string(body.substr(0, value_start)) + std::string(code) + std::string(body.substr(value_end));
}

Result<void> apply_client_language(const std::filesystem::path& install_dir, std::string_view lang) {
    // Names are tried in this order, so for "en" the "europe" set wins over "english" when both
    // exist. The list serves only the layout without "Russia_Code=".
    std::vector<std::string> sets;
    if (lang == "ru" || lang == "uk")
        sets = {"russia"};
    else if (lang == "en")
        sets = {"europe", "english"};
    else if (lang == "ua")
        sets = {"poland"};
    else
        return Error(unknown_language_error(lang));

    // Through a temporary file: the client may not start from a half-written one.
    const auto localization = ReplacedFile::open(install_dir, std::string(localization_relative));
    if (!localization) return localization.error();
    const std::filesystem::path path = localization->target();
    auto file = path_context(localization->read(), ContextKind::read, path);
    if (!file) return std::move(file).error();
    // Stops a file with no body before it is split, so the header taken below is complete.
    if (file->size() <= localization_header_size) return Error("Localization.ini короче ожидаемого");
    const std::string header = file->substr(0, localization_header_size);
    const std::string body = unscramble_localization(*file);
    const bool ukrainian = ukrainian_set_installed(install_dir, body);
    if (lang == "ua" && !ukrainian) {
        return Error(
            "в клиенте нет украинского набора (Poland_Code=ua и файлы -ua) / Ukrainian files are not installed");
    }

    std::string new_body;
    if (contains(body, "Russia_Code=")) {
        // In this layout each language selects the "russia" set and differs only in the code. "uk"
        // falls back to "ru" without the Ukrainian set, whereas "ua" has already been refused
        // above.
        const std::string code = lang == "en"   ? "eu"
                                 : lang == "ua" ? "ua"
                                 : lang == "uk" ? (ukrainian ? "ua" : "ru")
                                                : "ru";
        if (code == "eu" && !english_set_present(install_dir)) {
            return Error("в клиенте нет английского набора (файлы -eu) / English files are not installed");
        }
        const auto number = find_language_set_index(body, "russia");
        if (!number) return Error("в [LanguageSet] нет Russia");
        auto replaced = replace_set_number(body, *number);
        if (!replaced) return Error("в Localization.ini не найдено Language=");
        // Works on the result of the first edit, not on `body`; otherwise the new set number would
        // be lost. Nothing is written until both edits succeed.
        auto coded = set_russia_code(*replaced, code);
        if (!coded) return Error("нет Russia_Code=");
        new_body = std::move(*coded);
    } else {
        std::optional<std::string> number;
        for (const std::string& name : sets) {
            if ((number = find_language_set_index(body, name))) break;
        }
        if (!number) return Error(context_text(ContextKind::missing_language, language_list(sets)));
        const std::size_t at = body.find("Language=");
        if (at == std::string::npos) return Error("в Localization.ini не найдено Language=");
        // With "Language=" as the very last text there is no value to replace, and the file is
        // refused as damaged.
        if (at + std::string_view("Language=").size() == body.size()) return Error("повреждённый Localization.ini");
        // The key was found just above, so the result holds a value.
        new_body = *replace_set_number(body, *number);
    }
    return path_context(localization->replace(scramble_localization(header, new_body)), ContextKind::write, path);
}

std::string launch_lang_code(const std::filesystem::path& install_dir, std::string_view lang) {
    if (lang == "en") return "en";
    // The installed set is checked at each call, so a request for Ukrainian gives "ru" when the
    // files or the marker are absent. Unknown languages also end as "ru".
    if (lang == "ua" || lang == "uk") return ukrainian_set_installed(install_dir, read_body(install_dir)) ? "ua" : "ru";
    return "ru";
}

std::vector<std::string> installed_client_languages(const std::filesystem::path& install_dir) {
    std::vector<std::string> langs{"ru", "en"};
    const std::string body = read_body(install_dir);
    // Only "ua" depends on what is installed. An empty body could hold no marker, so testing it
    // first just spares the look at the files.
    if (!body.empty() && ukrainian_set_installed(install_dir, body)) langs.push_back("ua");
    return langs;
}

}  // namespace vy
