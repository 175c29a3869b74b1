#include "src/self_install.h"

namespace vy {

// Self-installation comes with its own step; until then the launcher runs where it was started.
void ensure_installed() {}

}  // namespace vy
