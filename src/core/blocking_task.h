#pragma once
// A blocking step of a command, run to its end on the command's own task and waited for. A step that
// breaks off with an exception fails the command with the runtime's text for a failed task.

#include "records/error.h"

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace vy {

inline std::string failed_task_text(const char* what) { return std::string("фоновая задача прервана: ") + what; }

template <class F>
auto run_blocking(F&& step) -> Result<std::invoke_result_t<F>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(step)();
            return ok();
        } else {
            return std::forward<F>(step)();
        }
    } catch (const std::exception& e) {
        return Error(failed_task_text(e.what()));
    } catch (...) {
        return Error(failed_task_text("unknown exception"));
    }
}

}  // namespace vy
