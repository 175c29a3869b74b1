#pragma once
// The parts of the application state that the manifest fetch and the file tasks take: the shared services,
// the configuration (the manifest's address, the game folder) and the file tasks' own part.

#include "src/core/configuration.h"
#include "src/core/state_parts.h"
#include "src/net/services.h"
#include "src/updates/file_tasks.h"

namespace vy {

struct FileTaskParts {
    Services& services;
    Configuration& configuration;
    FileTasks& tasks;

    FileTaskParts(Services& s, Configuration& c, FileTasks& t) : services(s), configuration(c), tasks(t) {}
    // The three parts of a whole that holds them (the application state).
    template <HoldsParts<Services, Configuration, FileTasks> Whole>
    FileTaskParts(Whole& whole) : FileTaskParts(whole, whole, whole) {}
};

}  // namespace vy
