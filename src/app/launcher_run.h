#pragma once
// The process entry and the start-up of the launcher proper.

#include "platform/embedded_files.h"

namespace vy {

// Reads the command line, hands it to the elevated attestation mode when asked for, else starts the
// launcher with the given page files. Returns the process's exit code. Only a build for trying the launcher
// out (`page_inspector`, the demo) or testing it keeps the web engine's inspector switches; the product
// forgets them.
int launcher_entry(int argc, char** argv, platform::EmbeddedTable page_files, bool page_inspector = false);

}  // namespace vy
