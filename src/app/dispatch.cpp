#include "src/app/dispatch.h"

#include "platform/memory.h"
#include "records/json_writer.h"
#include "src/core/log.h"
#include "src/core/runtime.h"
#include "src/net/failure_mark.h"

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

void Responder::reject_value(std::string value_json) const {
    if (!shared_->done.exchange(true)) shared_->sink(false, std::move(value_json));
}

bool Responder::answered() const { return shared_->done.load(); }

const Command* find_command(std::string_view name) {
    if (name.size() < 4 || name.size() > 28) return nullptr;
    for (const Command& c : command_table()) {
        if (c.name.size() == name.size() && c.name == name) return &c;
    }
    return nullptr;
}

std::string command_not_found(std::string_view name) { return "Command " + excerpt(name) + " not found"; }

Error missing_arg(std::string_view key, std::string_view command) {
    return invalid_arg(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

Error invalid_arg(std::string_view key, std::string_view command, std::string_view inner) {
    return Error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + std::string(inner));
}

namespace {

// An answer this large was made from a reply whose reading left megabytes in the allocator's pools.
constexpr std::size_t large_answer = 256 * 1024;

void run_command(const Command& command, AppState& state, AppHandle& app, const nlohmann::json& raw,
                 const Responder& responder) {
    CommandContext ctx{state, app, command.name};
    auto result = command.run(ctx, raw);
    if (result) {
        const bool large = result->size() >= large_answer;
        responder.resolve(std::move(*result));
        // What making it took (a reply's bytes, its tree of values) is free now, but stays resident in the
        // pools of the threads that took it unless handed back.
        if (large) platform::give_back_free_memory();
    } else if (const auto mark = failure_mark(result.error())) {
        log_line(std::string(command.name) + ": " + result.error().chain());
        responder.reject_value(failure_mark_json(*mark));
    } else {
        responder.reject(result.error().display());
    }
}

}  // namespace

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
