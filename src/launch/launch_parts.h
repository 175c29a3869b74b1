#pragma once
// The parts of the application state that a launch takes: the services, the configuration, the session, the
// file tasks (the flags and the cached manifest) and the launch's own locks.

#include "src/core/configuration.h"
#include "src/core/state_parts.h"
#include "src/identity/session_parts.h"
#include "src/identity/session_state.h"
#include "src/launch/launch_state.h"
#include "src/net/services.h"
#include "src/updates/file_task_parts.h"
#include "src/updates/file_tasks.h"

namespace vy {

struct LaunchParts {
    Services& services;
    Configuration& configuration;
    SessionState& session;
    FileTasks& tasks;
    LaunchState& launch;

    // The five parts of a whole that holds them (the application state).
    template <HoldsParts<Services, Configuration, SessionState, FileTasks, LaunchState> Whole>
    LaunchParts(Whole& whole) : services(whole), configuration(whole), session(whole), tasks(whole), launch(whole) {}

    SessionParts session_parts() const { return {services, configuration, session}; }
    FileTaskParts file_task_parts() const { return {services, configuration, tasks}; }
};

}  // namespace vy
