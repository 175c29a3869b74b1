#pragma once
// The file tasks' part of the application state: the one-task-at-a-time lock, the task flags and the
// manifest last fetched.

#include "records/game_manifest.h"
#include "src/core/guarded.h"
#include "src/core/task_control.h"
#include "src/core/try_permit.h"

#include <memory>
#include <optional>
#include <semaphore>

namespace vy {

struct FileTasks {
    // One file task at a time (update, repair, verify, language pack): two would write the same
    // temporary files and clear each other's task flags.
    std::binary_semaphore files_task_lock{1};
    // Up while a language-pack download holds files_task_lock: short and bounded, so a files command that
    // meets it waits instead of refusing the player.
    HolderSign language_pack_running;
    // The files commands waiting for that pack, in the order they came.
    WaitLine behind_language_pack;
    Guarded<std::optional<Manifest>> manifest_cache;
    std::shared_ptr<TaskControl> task_control = std::make_shared<TaskControl>();
};

}  // namespace vy
