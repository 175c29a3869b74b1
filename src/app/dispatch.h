#pragma once
// The page's only way into the back end: a command name, one JSON object of arguments, exactly one answer.
// Async commands run on a task of their own; the short ones run at once on the calling (main) thread.

#include "records/command_args.h"
#include "records/error.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vy {

struct AppState;
class AppHandle;

// Delivers exactly one answer: the first resolve or reject wins, later ones are dropped.
class Responder {
public:
    // `ok` true: `json` is the result; false: `json` is the rejection value (a JSON string, or a failure's
    // mark as an object).
    using Sink = std::function<void(bool ok, std::string json)>;
    explicit Responder(Sink sink);

    void resolve(std::string result_json) const;
    void reject(std::string_view text) const;
    // Rejects with `value_json` as the rejection value.
    void reject_value(std::string value_json) const;
    bool answered() const;

private:
    struct Shared {
        Sink sink;
        std::atomic<bool> done{false};
    };
    std::shared_ptr<Shared> shared_;
};

struct CommandContext {
    AppState& state;
    AppHandle& app;
    std::string_view name;
};

enum class Mode { async, sync };

// A command's entry, made by the table from its body's arguments record and answer type (one
// declaration for the reading, the writing and the page contract).
struct Command {
    std::string_view name;
    Mode mode;
    // Reads the arguments, runs the body and writes its answer's JSON text, or the text the page sees.
    Result<std::string> (*run)(CommandContext&, const nlohmann::json& args);
    // Only reads the arguments.
    Result<void> (*check_args)(std::string_view name, const nlohmann::json& args);
    // The command's part of the page contract: its argument keys and types, its answer's form.
    nlohmann::json (*contract)();
};

// The 58 commands.
std::span<const Command> command_table();

// Exact, case-sensitive match; nothing for names outside 4..28 bytes.
const Command* find_command(std::string_view name);

// Reads a call's arguments into the command's record, key by key in the record's field order; the shell's
// text for the first missing or ill-typed one. Keys the record does not name are ignored.
template <class A>
Result<A> read_args(std::string_view command, const nlohmann::json& args);

// The shell's texts for a missing and an ill-typed argument.
Error missing_arg(std::string_view key, std::string_view command);
Error invalid_arg(std::string_view key, std::string_view command, std::string_view inner);

// Runs the named command and answers through `responder`; false when the name is not a command
// (the shell then rejects with "Command <name> not found").
bool invoke_handler(AppState& state, AppHandle& app, std::string_view name, nlohmann::json args, Responder responder);

// "Command <name> not found".
std::string command_not_found(std::string_view name);

template <class A>
Result<A> read_args(std::string_view command, const nlohmann::json& args) {
    A out{};
    for (const ArgField<A>& field : A::fields()) {
        const auto it = args.is_object() ? args.find(std::string(field.key)) : args.end();
        if (!args.is_object() || it == args.end() || (field.optional && it->is_null())) {
            if (!field.optional) return missing_arg(field.key, command);
            continue;
        }
        if (json::Failure f = field.read(*it, out)) return invalid_arg(field.key, command, *f);
    }
    return out;
}

}  // namespace vy
