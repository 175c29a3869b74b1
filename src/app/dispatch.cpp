#include "src/app/dispatch.h"

#include "records/json_writer.h"
#include "records/strict_json.h"
#include "src/core/log.h"
#include "src/core/runtime.h"

namespace vy {

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Responder::resolve(std::string result_json) const {
    if (!shared_->done.exchange(true)) shared_->sink(true, std::move(result_json));
}

// The last guard against an error that quotes outside text whole.
constexpr std::size_t error_text_limit = 4096;

void Responder::reject(std::string_view text) const {
    if (!shared_->done.exchange(true)) shared_->sink(false, json::quote(excerpt(text, error_text_limit)));
}

bool Responder::answered() const { return shared_->done.load(); }

std::optional<std::string> Args::optional_text(std::size_t i) const {
    if (const auto* s = std::get_if<std::string>(&values_.at(i))) return *s;
    return std::nullopt;
}

std::optional<bool> Args::optional_boolean(std::size_t i) const {
    if (const auto* b = std::get_if<bool>(&values_.at(i))) return *b;
    return std::nullopt;
}

std::optional<TextPairs> Args::pairs(std::size_t i) const {
    if (const auto* p = std::get_if<TextPairs>(&values_.at(i))) return *p;
    return std::nullopt;
}

const Command* find_command(std::string_view name) {
    if (name.size() < 4 || name.size() > 28) return nullptr;
    for (const Command& c : command_table()) {
        if (c.name.size() == name.size() && c.name == name) return &c;
    }
    return nullptr;
}

std::string command_not_found(std::string_view name) { return "Command " + excerpt(name) + " not found"; }

Result<std::string> not_implemented(CommandContext& ctx) {
    return Error(std::string(ctx.name) + ": ещё не реализовано");
}

namespace {

using json::Document;
using json::Failure;
using json::Node;

Failure read_pairs(const Document& doc, const Node& n, TextPairs& out) {
    if (n.kind != Node::Kind::array) return doc.invalid_type(n, "a sequence");
    TextPairs pairs;
    for (const Node& item : n.items) {
        if (item.kind != Node::Kind::array) return doc.invalid_type(item, "a tuple of size 2");
        if (item.items.size() != 2) return doc.invalid_length(item.items.size(), "a tuple of size 2", item.end);
        std::pair<std::string, std::string> p;
        if (Failure f = json::read_value(doc, item.items[0], p.first)) return f;
        if (Failure f = json::read_value(doc, item.items[1], p.second)) return f;
        pairs.push_back(std::move(p));
    }
    out = std::move(pairs);
    return std::nullopt;
}

// Reads one present value of the given type into `out`.
Failure read_arg(const Document& doc, const Node& n, ArgType type, ArgValue& out) {
    switch (type) {
        case ArgType::text:
        case ArgType::optional_text: {
            std::string s;
            if (Failure f = json::read_value(doc, n, s)) return f;
            out = std::move(s);
            return std::nullopt;
        }
        case ArgType::boolean:
        case ArgType::optional_boolean: {
            bool b = false;
            if (Failure f = json::read_value(doc, n, b)) return f;
            out = b;
            return std::nullopt;
        }
        case ArgType::integer: {
            std::int64_t i = 0;
            if (Failure f = json::read_value(doc, n, i)) return f;
            out = i;
            return std::nullopt;
        }
        case ArgType::number: {
            float v = 0;
            if (Failure f = json::read_value(doc, n, v)) return f;
            out = v;
            return std::nullopt;
        }
        case ArgType::text_list: {
            std::vector<std::string> list;
            if (Failure f = json::read_value(doc, n, list)) return f;
            out = std::move(list);
            return std::nullopt;
        }
        case ArgType::pair_list:
        case ArgType::optional_pair_list: {
            TextPairs pairs;
            if (Failure f = read_pairs(doc, n, pairs)) return f;
            out = std::move(pairs);
            return std::nullopt;
        }
        case ArgType::launcher_config: {
            LauncherConfig c;
            if (Failure f = read_value(doc, n, c)) return f;
            out = std::move(c);
            return std::nullopt;
        }
        case ArgType::json_value: break;
    }
    return std::nullopt;
}

bool is_optional(ArgType t) {
    return t == ArgType::optional_text || t == ArgType::optional_boolean || t == ArgType::optional_pair_list;
}

Error invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
    return Error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + std::string(inner));
}

void run_command(const Command& command, AppState& state, AppHandle& app, const nlohmann::json& raw,
                 const Responder& responder) {
    auto args = read_args(command, raw);
    if (!args) {
        responder.reject(args.error().display());
        return;
    }
    CommandContext ctx{state, app, command.name, std::move(*args)};
    auto result = command.body(ctx);
    if (result) {
        responder.resolve(std::move(*result));
    } else {
        responder.reject(result.error().display());
    }
}

}  // namespace

Result<Args> read_args(const Command& command, const nlohmann::json& args) {
    std::vector<ArgValue> values;
    values.reserve(command.args.size());
    for (const ArgSpec& spec : command.args) {
        const auto it = args.is_object() ? args.find(std::string(spec.key)) : args.end();
        const bool missing = !args.is_object() || it == args.end();
        if (missing || (is_optional(spec.type) && it->is_null())) {
            if (!is_optional(spec.type)) {
                return invalid_args(spec.key, command.name,
                                    "command " + std::string(command.name) + " missing required key " +
                                        std::string(spec.key));
            }
            values.emplace_back(std::monostate{});
            continue;
        }
        if (spec.type == ArgType::json_value) {
            values.emplace_back(*it);
            continue;
        }
        const Document doc = Document::from_value(*it);
        ArgValue value;
        Failure f = doc.syntax_error() ? doc.syntax_error() : read_arg(doc, *doc.root(), spec.type, value);
        if (f) return invalid_args(spec.key, command.name, *f);
        values.push_back(std::move(value));
    }
    return Args(std::move(values));
}

bool invoke_handler(AppState& state, AppHandle& app, std::string_view name, nlohmann::json args, Responder responder) {
    const Command* command = find_command(name);
    if (command == nullptr) return false;
    // A command that fails never affects the dispatcher or the process, and the call never stays pending.
    const auto guarded = [command, &state, &app, responder](const nlohmann::json& raw) {
        try {
            run_command(*command, state, app, raw, responder);
        } catch (const std::exception& e) {
            log_line(std::string("PANIC: ") + e.what());
            responder.reject("внутренняя ошибка команды " + std::string(command->name));
        } catch (...) {
            log_line("PANIC: unknown exception");
            responder.reject("внутренняя ошибка команды " + std::string(command->name));
        }
    };
    if (command->mode == Mode::sync) {
        guarded(args);
        return true;
    }
    try {
        spawn_task([guarded, args = std::move(args)] { guarded(args); });
    } catch (const std::exception& e) {
        log_line(std::string("command task not started: ") + e.what());
        responder.reject("внутренняя ошибка команды " + std::string(command->name));
    }
    return true;
}

}  // namespace vy
