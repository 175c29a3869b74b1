// The test notification service as a program of its own, for the bus to start when a request comes for it.

#include "tests/fixtures/notification_service.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return vy::testing::serve_started_notification_service(argv[1]);
}
