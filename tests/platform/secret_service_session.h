#pragma once
// A private Secret Service for tests: its own D-Bus session bus and an unlocked gnome-keyring with a fresh
// keyring folder, pointed to by DBUS_SESSION_BUS_ADDRESS for as long as the object lives.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vy::testing {

// GLib binds a process to the first session bus it meets, so every test with a bus of its own needs a
// process of its own. Gives true when the running test is alone in this process (as under ctest);
// otherwise runs it again in a child process, adds a failure when the child fails, and gives false.
bool alone_in_process();

class SecretServiceSession {
public:
    SecretServiceSession() = default;
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // The programs a session needs that this machine lacks, named; empty when all are there.
    static std::string missing_programs();

    // Starts the bus and, when `with_keyring`, the keyring on it: unlocked with its login collection, or,
    // without `login_collection`, as on a desktop that never made one (no default collection). Gives an
    // empty text when ready, else what went wrong.
    std::string start(bool with_keyring = true, bool login_collection = true);

    // Locks the keyring's login collection, as a screen lock would. Gives an empty text on success.
    std::string lock_login_collection();

private:
    void stop();

    std::filesystem::path dir_;
    pid_t bus_pid_ = -1;
    std::optional<std::string> saved_address_;
    bool address_set_ = false;
};

}  // namespace vy::testing
