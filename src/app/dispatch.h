#pragma once
// The page's only way into the back end: a command name, one JSON object of arguments, exactly one answer.
// Async commands run on a task of their own; the short ones run at once on the calling (main) thread.

#include "records/error.h"
#include "records/launcher_config.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vy {

struct AppState;
class AppHandle;

// Delivers exactly one answer: the first resolve or reject wins, later ones are dropped.
class Responder {
public:
    // `ok` true: `json` is the result; false: `json` is the rejection value (a JSON string).
    using Sink = std::function<void(bool ok, std::string json)>;
    explicit Responder(Sink sink);

    void resolve(std::string result_json) const;
    void reject(std::string_view text) const;
    bool answered() const;

private:
    struct Shared {
        Sink sink;
        std::atomic<bool> done{false};
    };
    std::shared_ptr<Shared> shared_;
};

enum class ArgType {
    text,
    boolean,
    optional_text,
    optional_boolean,
    integer,             // a whole number that fits 64 signed bits
    number,              // any number, as a 32-bit float
    text_list,
    pair_list,           // [[a, b], ...]
    optional_pair_list,
    json_value,
    launcher_config,
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;
using ArgValue = std::variant<std::monostate, std::string, bool, std::int64_t, float, std::vector<std::string>,
                              TextPairs, nlohmann::json, LauncherConfig>;

// The arguments of one call, read in table order.
class Args {
public:
    explicit Args(std::vector<ArgValue> values) : values_(std::move(values)) {}
    const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
    bool boolean(std::size_t i) const { return std::get<bool>(values_.at(i)); }
    std::optional<std::string> optional_text(std::size_t i) const;
    std::optional<bool> optional_boolean(std::size_t i) const;
    std::int64_t integer(std::size_t i) const { return std::get<std::int64_t>(values_.at(i)); }
    float number(std::size_t i) const { return std::get<float>(values_.at(i)); }
    const std::vector<std::string>& text_list(std::size_t i) const {
        return std::get<std::vector<std::string>>(values_.at(i));
    }
    std::optional<TextPairs> pairs(std::size_t i) const;
    const nlohmann::json& json(std::size_t i) const { return std::get<nlohmann::json>(values_.at(i)); }
    const LauncherConfig& config(std::size_t i) const { return std::get<LauncherConfig>(values_.at(i)); }

private:
    std::vector<ArgValue> values_;
};

struct CommandContext {
    AppState& state;
    AppHandle& app;
    std::string_view name;
    Args args;
};

// A body answers the result's JSON text, or fails with the text the page sees.
using CommandBody = Result<std::string> (*)(CommandContext&);

enum class Mode { async, sync };

struct Command {
    std::string_view name;
    Mode mode;
    std::vector<ArgSpec> args;
    CommandBody body;
};

// The 58 commands.
std::span<const Command> command_table();

// Exact, case-sensitive match; nothing for names outside 4..28 bytes.
const Command* find_command(std::string_view name);

// Reads a call's arguments by the table; the shell's text for the first missing or ill-typed one.
Result<Args> read_args(const Command& command, const nlohmann::json& args);

// Runs the named command and answers through `responder`; false when the name is not a command
// (the shell then rejects with "Command <name> not found").
bool invoke_handler(AppState& state, AppHandle& app, std::string_view name, nlohmann::json args, Responder responder);

// "Command <name> not found".
std::string command_not_found(std::string_view name);

// The answer of a command whose body belongs to a later step of the launcher.
Result<std::string> not_implemented(CommandContext& ctx);

}  // namespace vy
