#include "src/app/launcher_run.h"

namespace vy::platform {
EmbeddedTable frontend_files();
}

int main(int argc, char** argv) { return vy::launcher_entry(argc, argv, vy::platform::frontend_files()); }
