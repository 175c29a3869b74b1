#pragma once
// Makes sure the launcher runs from its installed copy.

namespace vy {

// Returns when this process should go on starting; may end the process with 0 after starting the
// installed copy.
void ensure_installed();

}  // namespace vy
