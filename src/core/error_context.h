#pragma once
// Context for failures of file, download and process steps: "<operation> <object>", wrapped around the
// step's own error. Only the context text reaches the page, with the cause in the player's words where there
// is one; the system's message stays in the source.

#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "records/error.h"

#include <concepts>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vy {

enum class ContextKind {
    read,             // "чтение {}"
    write,            // "запись {}"
    replace,          // "замена {}"
    copy,             // "копирование {}"
    create,           // "создание {}"
    open,             // "открытие {}"
    parse,            // "разбор {}"
    unpack,           // "распаковка {}"
    hash,             // "хеш {}"
    download,         // "скачивание {}"
    reshade_on,       // "включение ReShade: {}"
    reshade_off,      // "выключение ReShade: {}"
    elevated_start,   // "не удалось запустить с повышением прав: {}"
    unsafe_path,      // "небезопасный путь: {}"
    missing_language  // "в [LanguageSet] нет языка {}"
};

std::string context_text(ContextKind kind, std::string_view argument);
template <class P>
requires std::same_as<P, std::filesystem::path> std::string context_text(ContextKind kind, const P& path) {
    return context_text(kind, std::string_view(path.native()));
}
// The languages looked for, joined by " / ".
std::string language_list(std::span<const std::string> names);

// `error` under `context`, with the cause after it when a player can act on it (no permission, a read-only
// disk, a full disk: platform::with_player_cause), except a path refused for a link out of the game folder,
// which already says why in the player's words and stays as it is.
inline Error with_context(Error error, std::string context) {
    // A link out said in the player's words already (the game folder's text) stays as it is; the folder's own
    // refusal gets its context like any other failure.
    if (is_link_out_of_game_folder(error) && !platform::led_out_path(error)) return error;
    return platform::with_player_cause(std::move(error), std::move(context));
}

// On success the value passes through and nothing is formatted; on failure the error is put in context.
template <class T, class Arg>
Result<T> path_context(Result<T>&& step, ContextKind kind, const Arg& argument) {
    if (step) return std::move(step);
    return with_context(std::move(step).error(), context_text(kind, argument));
}

// A missing value becomes an error with the context text and no source.
template <class T, class Arg>
Result<T> path_context(std::optional<T>&& value, ContextKind kind, const Arg& argument) {
    if (value) return std::move(*value);
    return Error(context_text(kind, argument));
}

}  // namespace vy
