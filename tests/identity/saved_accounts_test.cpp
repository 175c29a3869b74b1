#include "src/identity/saved_accounts.h"

#include "tests/fixtures/memory_credential_store.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

const std::string login_error(saved_login_error);
const std::string password_error(saved_password_error);

}  // namespace

TEST(SavedAccountSave, StoresTheSavedFormOfTheLogin) {
    testing::MemoryCredentialStore store;
    auto saved = saved_account_save(store, " Hero42\t", "  pass word  ");
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, "hero42");
    const auto& entry = store.entries.at("Vellmora/account/hero42");
    EXPECT_EQ(entry.user_name, "hero42");
    EXPECT_EQ(entry.secret, "  pass word  ");  // passwords are kept exactly

    // Saving again replaces the password; the list holds the login once.
    ASSERT_TRUE(saved_account_save(store, "HERO42", "other").ok());
    EXPECT_EQ(store.entries.at("Vellmora/account/hero42").secret, "other");
    EXPECT_EQ(saved_accounts_list(store), std::vector<std::string>{"hero42"});

    // The Kelvin sign lower-cases to the ASCII letter k.
    EXPECT_EQ(*saved_account_save(store, "\u212A42", "pw"), "k42");
}

TEST(SavedAccountSave, RefusesLoginsAndPasswordsOutsideTheRules) {
    const std::string logins[] = {"", "   ", "abcdefghijklmno", "hero_42", "hero-42", "hero.42", "герой",
                                  "hero 42", "\u0130x" /* lower case is i with a combining dot */};
    for (const auto& login : logins) {
        testing::MemoryCredentialStore store;
        auto r = saved_account_save(store, login, "");  // both wrong: only the login message
        ASSERT_FALSE(r.ok()) << login;
        EXPECT_EQ(r.error().display(), login_error) << login;
        EXPECT_TRUE(store.entries.empty());
    }
    testing::MemoryCredentialStore longest;
    EXPECT_EQ(*saved_account_save(longest, "ABCDEFGHIJKLMN", "p"), "abcdefghijklmn");

    const std::pair<std::string, bool> passwords[] = {
        {"", false},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {[] { std::string s; for (int i = 0; i < 32; ++i) s += "ж"; return s; }(), true},   // 64 bytes
        {[] { std::string s; for (int i = 0; i < 33; ++i) s += "ж"; return s; }(), false},  // 66 bytes
    };
    for (const auto& [password, accepted] : passwords) {
        testing::MemoryCredentialStore store;
        auto r = saved_account_save(store, "hero", password);
        EXPECT_EQ(r.ok(), accepted) << password.size();
        if (!accepted) {
            EXPECT_EQ(r.error().display(), password_error);
        }
        EXPECT_EQ(store.entries.size(), accepted ? 1u : 0u);
    }
}

TEST(SavedAccountSave, StoreRefusalIsTheCommandError) {
    testing::MemoryCredentialStore store;
    store.refuse_write = testing::MemoryCredentialStore::locked();
    EXPECT_EQ(saved_account_save(store, "hero", "pw").error().display(),
              "Хранилище паролей: связка ключей заблокирована");
    EXPECT_TRUE(store.entries.empty());
    // The player asked for this save: a keyring without a default collection may make one for it.
    EXPECT_EQ(store.last_missing, platform::MissingCollection::create);
}

TEST(SavedAccountRemove, ByAnyFormOfTheLogin) {
    testing::MemoryCredentialStore store;
    EXPECT_TRUE(saved_accounts_list(store).empty());
    ASSERT_TRUE(saved_account_save(store, "hero42", "pw").ok());
    ASSERT_TRUE(saved_account_save(store, "anna", "pw").ok());
    ASSERT_TRUE(saved_account_remove(store, "  HERO42 ").ok());
    EXPECT_EQ(saved_accounts_list(store), std::vector<std::string>{"anna"});
    EXPECT_EQ(saved_account_remove(store, "hero42").error().display(), "Хранилище паролей: такой записи нет");
}

}  // namespace vy
