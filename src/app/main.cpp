#include "src/app/launcher_run.h"

namespace vy::platform {
EmbeddedTable frontend_files();
}

// VY_PAGE_INSPECTOR: a build for trying the launcher out (the demo), which keeps the web engine's inspector.
#ifdef VY_PAGE_INSPECTOR
constexpr bool page_inspector = true;
#else
constexpr bool page_inspector = false;
#endif

int main(int argc, char** argv) {
    return vy::launcher_entry(argc, argv, vy::platform::frontend_files(), page_inspector);
}
