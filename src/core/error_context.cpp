/*
 * Builds the text that names a failed step: a fixed opening chosen by the kind, followed by the
 * argument as excerpt returns it.
 */
#include "src/core/error_context.h"

namespace vy {
namespace {

// Each opening carries its own closing space, because context_text puts nothing between it and the
// argument.
std::string_view prefix(ContextKind kind) {
    switch (kind) {
        case ContextKind::read: return "чтение ";
        case ContextKind::write: return "запись ";
        case ContextKind::replace: return "замена ";
        case ContextKind::copy: return "копирование ";
        case ContextKind::create: return "создание ";
        case ContextKind::open: return "открытие ";
        case ContextKind::parse: return "разбор ";
        case ContextKind::unpack: return "распаковка ";
        case ContextKind::hash: return "хеш ";
        case ContextKind::download: return "скачивание ";
        case ContextKind::reshade_on: return "включение ReShade: ";
        case ContextKind::reshade_off: return "выключение ReShade: ";
        case ContextKind::elevated_start: return "не удалось запустить с повышением прав: ";
        case ContextKind::unsafe_path: return "небезопасный путь: ";
        case ContextKind::missing_language: return "в [LanguageSet] нет языка ";
    }
    // Reached only by a value outside the enumerators; the context is then the argument alone.
    return "";
}

}  // namespace

std::string context_text(ContextKind kind, std::string_view argument) {
    std::string out(prefix(kind));
    out += excerpt(argument);
    return out;
}

std::string language_list(std::span<const std::string> names) {
    std::string out;
    for (const std::string& name : names) {
        // The separator goes in only once there is text before it: "ru" and "en" give "ru / en",
        // and an empty list gives an empty string.
        if (!out.empty()) out += " / ";
        out += name;
    }
    return out;
}

}  // namespace vy
