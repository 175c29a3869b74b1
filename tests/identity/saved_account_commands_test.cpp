/*
 * Drives the saved-account commands by name through the dispatcher and compares the exact JSON
 * that comes back. The calls share one in-memory keyring and build on each other: two saves fill
 * the list, a refused save leaves it alone, and a removal takes one entry out, so their order
 * matters.
 */
#include "src/identity/saved_account_commands.h"

#include "src/app/app_state.h"
#include "src/identity/saved_accounts.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include <gtest/gtest.h>

namespace vy {

TEST(SavedAccountCommands, SaveListRemoveThroughTheDispatcher) {
    testing::TempDir dir;
    testing::MemoryCredentialStore store;
    auto state =
        build_app_state(state_paths_in(dir / "state"), testing::test_endpoints(dir.path()), HttpClient(), store);
    testing::RecordingApp app;
    using Json = nlohmann::json;

    auto saved =
        testing::call_command(*state, app, "saved_account_save", Json{{"login", " Hero1 "}, {"password", "p w"}});
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(saved.json, R"({"login":"hero1","kept":"keyring"})");
    ASSERT_TRUE(testing::call_command(*state, app, "saved_account_save", Json{{"login", "alt"}, {"password", "x"}}).ok);
    // The list is sorted by login, not by time of saving: hero1 was saved first, yet alt leads.
    EXPECT_EQ(testing::call_command(*state, app, "saved_accounts_list").json,
              R"([{"login":"alt","kept":"keyring"},{"login":"hero1","kept":"keyring"}])");

    auto bad = testing::call_command(*state, app, "saved_account_save", Json{{"login", "a b"}, {"password", "x"}});
    EXPECT_EQ(testing::rejection_text(bad), "Логин: 1-14 латинских букв и цифр / Login: 1-14 Latin letters and digits");

    EXPECT_EQ(testing::call_command(*state, app, "saved_account_remove", Json{{"login", "HERO1"}}).json, "null");
    EXPECT_EQ(testing::call_command(*state, app, "saved_accounts_list").json, R"([{"login":"alt","kept":"keyring"}])");
    // This fails because HERO1 above named the same entry, which is already gone.
    EXPECT_FALSE(testing::call_command(*state, app, "saved_account_remove", Json{{"login", "hero1"}}).ok);
}

}  // namespace vy
