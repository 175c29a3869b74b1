// The launcher built with the shell's test page in place of the front end.
#include "src/app/launcher_run.h"

namespace vy::platform {
EmbeddedTable shell_test_page();
}

int main(int argc, char** argv) { return vy::launcher_entry(argc, argv, vy::platform::shell_test_page()); }
