#include "src/identity/saved_accounts.h"

#include "src/identity/session.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace vy {
namespace {

// No saved passwords' files: with a keyring that answers, nothing is written here.
const testing::TempDir dir_{"vy_saved"};
const std::string login_error = "Логин: 1-14 латинских букв и цифр / Login: 1-14 Latin letters and digits";
const std::string password_error = "Пароль: 1-64 символа / Password: 1-64 characters";

}  // namespace

TEST(SavedAccountSave, StoresTheSavedFormOfTheLogin) {
    testing::MemoryCredentialStore store;
    auto saved = saved_account_save(store, dir_.path(), " Hero42\t", "  pass word  ");
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, (SavedAccount{"hero42", "keyring"}));
    const auto& entry = store.entries.at("Vellmora/account/hero42");
    EXPECT_EQ(entry.user_name, "hero42");
    EXPECT_EQ(entry.secret, "  pass word  ");  // passwords are kept exactly

    // Saving again replaces the password; the list holds the login once.
    ASSERT_TRUE(saved_account_save(store, dir_.path(), "HERO42", "other").ok());
    EXPECT_EQ(store.entries.at("Vellmora/account/hero42").secret, "other");
    EXPECT_EQ(saved_accounts_list(store, dir_.path()), (std::vector<SavedAccount>{{"hero42", "keyring"}}));

    // The Kelvin sign lower-cases to the ASCII letter k.
    EXPECT_EQ(saved_account_save(store, dir_.path(), "\u212A42", "pw")->login, "k42");
}

TEST(SavedAccountSave, RefusesLoginsAndPasswordsOutsideTheRules) {
    const std::string logins[] = {
        "",        "   ",   "abcdefghijklmno", "hero_42", "hero-42",
        "hero.42", "герой", "hero 42",         "\u0130x" /* lower case is i with a combining dot */};
    for (const auto& login : logins) {
        testing::MemoryCredentialStore store;
        auto r = saved_account_save(store, dir_.path(), login, "");  // both wrong: only the login message
        ASSERT_FALSE(r.ok()) << login;
        EXPECT_EQ(r.error().display(), login_error) << login;
        EXPECT_TRUE(store.entries.empty());
    }
    testing::MemoryCredentialStore longest;
    EXPECT_EQ(saved_account_save(longest, dir_.path(), "ABCDEFGHIJKLMN", "p")->login, "abcdefghijklmn");

    const std::pair<std::string, bool> passwords[] = {
        {"", false},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {[] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += "ж";
             return s;
         }(),
         true},  // 64 bytes
        {[] {
             std::string s;
             for (int i = 0; i < 33; ++i) s += "ж";
             return s;
         }(),
         false},  // 66 bytes
    };
    for (const auto& [password, accepted] : passwords) {
        testing::MemoryCredentialStore store;
        auto r = saved_account_save(store, dir_.path(), "hero", password);
        EXPECT_EQ(r.ok(), accepted) << password.size();
        if (!accepted) { EXPECT_EQ(r.error().display(), password_error); }
        EXPECT_EQ(store.entries.size(), accepted ? 1u : 0u);
    }
}

TEST(SavedAccountRemove, ByAnyFormOfTheLogin) {
    testing::MemoryCredentialStore store;
    EXPECT_TRUE(saved_accounts_list(store, dir_.path()).empty());
    ASSERT_TRUE(saved_account_save(store, dir_.path(), "hero42", "pw").ok());
    ASSERT_TRUE(saved_account_save(store, dir_.path(), "anna", "pw").ok());
    ASSERT_TRUE(saved_account_remove(store, dir_.path(), "  HERO42 ").ok());
    EXPECT_EQ(saved_accounts_list(store, dir_.path()), (std::vector<SavedAccount>{{"anna", "keyring"}}));
    EXPECT_EQ(saved_account_remove(store, dir_.path(), "hero42").error().display(),
              "Хранилище паролей: такой записи нет");
}

// The keyring as a session without a Secret Service finds it, and as it is once one answers again.
class KeyringComingBack : public ::testing::Test {
protected:
    void keyring_away(bool away) {
        std::optional<Error> refusal;
        if (away) refusal = platform::credential_error(platform::CredentialStatus::unavailable, "no one");
        store_.refuse_write = store_.refuse_read = store_.refuse_remove = store_.refuse_enumerate = refusal;
    }
    std::optional<std::string> password(std::string_view login) {
        return saved_account_password(store_, folder_, login);
    }

    testing::TempDir dir_{"vy_saved"};
    std::filesystem::path folder_ = dir_ / "saved-passwords";
    testing::MemoryCredentialStore store_;
};

TEST_F(KeyringComingBack, APasswordSavedWhileAwayIsReadFirstAndMovesIntoTheKeyringAtTheNextSave) {
    store_.entries["Vellmora/account/hero"] = {"hero", "older"};
    keyring_away(true);
    auto away = saved_account_save(store_, folder_, "Hero", "while-away");
    ASSERT_TRUE(away.ok());
    EXPECT_EQ(away->kept, "file");  // the dialog says where
    EXPECT_EQ(password("hero"), "while-away");

    // Back again: the file, newer than any entry, still wins until the next save puts that into the keyring
    // alone.
    keyring_away(false);
    EXPECT_EQ(password("hero"), "while-away");
    EXPECT_EQ(saved_accounts_list(store_, folder_), (std::vector<SavedAccount>{{"hero", "file"}}));
    EXPECT_EQ(saved_account_save(store_, folder_, "hero", "newest")->kept, "keyring");
    EXPECT_EQ(store_.entries.at("Vellmora/account/hero").secret, "newest");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "hero"));
    EXPECT_EQ(password("HERO"), "newest");
}

TEST_F(KeyringComingBack, ListAndRemoveCoverBothPlaces) {
    store_.entries["Vellmora/account/zed"] = {"zed", "z"};
    store_.entries["Vellmora/account/both"] = {"both", "b-old"};
    keyring_away(true);
    ASSERT_TRUE(saved_account_save(store_, folder_, "anna", "a").ok());
    ASSERT_TRUE(saved_account_save(store_, folder_, "both", "b").ok());
    // Only names a save makes count: an interrupted save's temporary file and strangers are passed over.
    std::ofstream(folder_ / "anna.tmp") << "x";
    std::ofstream(folder_ / "Other") << "x";
    EXPECT_EQ(saved_accounts_list(store_, folder_), (std::vector<SavedAccount>{{"anna", "file"}, {"both", "file"}}));

    keyring_away(false);
    // Each says where it is: a login with a file is read from the file, even while the keyring holds it too.
    EXPECT_EQ(saved_accounts_list(store_, folder_),
              (std::vector<SavedAccount>{{"anna", "file"}, {"both", "file"}, {"zed", "keyring"}}));
    // A login in the file alone, in both places, and in the keyring alone.
    for (const char* login : {"anna", " BOTH ", "zed"})
        ASSERT_TRUE(saved_account_remove(store_, folder_, login).ok()) << login;
    EXPECT_TRUE(saved_accounts_list(store_, folder_).empty());
    EXPECT_TRUE(store_.entries.empty());
    EXPECT_EQ(saved_account_remove(store_, folder_, "anna").error().display(), "Хранилище паролей: такой записи нет");

    // While away, removing a login with no file says the keyring is not there, in words, and that the
    // launcher no longer uses whatever it holds.
    keyring_away(true);
    EXPECT_EQ(saved_account_remove(store_, folder_, "zed").error().display(),
              "Хранилище паролей: служба паролей рабочего стола не отвечает — пароль убран из лаунчера и больше не "
              "используется; запись в связке ключей будет удалена, когда она ответит");
}

}  // namespace vy
