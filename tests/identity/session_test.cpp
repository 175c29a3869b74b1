/*
 * Checks how the session token moves between the keyring and a file on disk, and what the next
 * start finds after each step succeeds or fails. A save tries the keyring first and falls back to
 * an owner-only file; a load prefers a token in the file, moves it into the keyring and then
 * removes the file. The refuse fields of MemoryCredentialStore and ScopedFileFault make single
 * steps fail, and loaded() then plays the next start. The later tests cover the helpers around
 * this: error texts, saved-account names and passwords, the device id inside a token, and
 * base64url.
 */
#include "src/identity/session.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/protect.h"
#include "src/core/base64url.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace vy {
namespace {

namespace fs = std::filesystem;

class SessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("vy_session_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left. The folder is not
        // created here, because some tests need it missing at the start.
        fs::remove_all(root_);
        path_ = root_ / "uk.tarnwick.vylauncher" / "session.json";
    }
    void TearDown() override { fs::remove_all(root_); }

    void put_file(std::string_view content) {
        fs::create_directories(path_.parent_path());
        ASSERT_TRUE(platform::write_file(path_, content).ok());
    }
    // Written out instead of calling session_target, so a change in the naming rule shows up as a
    // failure. It has to match the folder name in path_.
    std::string target() const { return "Vellmora/session/uk.tarnwick.vylauncher"; }
    // The token the next start loads, and where it says the token is kept now.
    std::optional<std::string> loaded() {
        // Cleared first, so a load that finds no session cannot leave the place of an earlier one
        // behind.
        place_.reset();
        auto session = load_session(store_, path_);
        if (!session) return std::nullopt;
        place_ = session->place;
        return session->token;
    }

    fs::path root_, path_;
    testing::MemoryCredentialStore store_;
    std::optional<SecretPlace> place_;
};

mode_t mode_of(const fs::path& p) {
    // Zeroed so that a failed stat gives mode 0, which matches neither of the modes the tests
    // expect.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type bits but keeps setuid, setgid and sticky, so a stray one of those fails
    // the comparison too.
    return st.st_mode & 07777;
}

}  // namespace

// The entry is named after the folder that holds the file. Where that gives no usable name, as
// with no folder, ".", "..", the root or bytes that are not UTF-8, the name is "default".
TEST(SessionTarget, NamedByTheFolderOfTheFile) {
    const std::pair<fs::path, std::string> cases[] = {
        {"/home/u/.config/uk.tarnwick.vylauncher/session.json", "Vellmora/session/uk.tarnwick.vylauncher"},
        {"profile/session.json", "Vellmora/session/profile"},
        {"session.json", "Vellmora/session/default"},
        {"./session.json", "Vellmora/session/default"},
        {"/session.json", "Vellmora/session/default"},
        {"a/../session.json", "Vellmora/session/default"},
        {"\xff\xfe/session.json", "Vellmora/session/default"},
    };
    for (const auto& [path, target] : cases) EXPECT_EQ(session_target(path), target) << path;
}

TEST_F(SessionStoreTest, StoredEntryIsTrimmedAndABlankLeftoverFileGoes) {
    store_.entries[target()] = {"launcher", " \t tok.en\n"};
    put_file(" \n ");
    EXPECT_EQ(loaded(), "tok.en");
    EXPECT_EQ(place_, SecretPlace::keyring);
    EXPECT_FALSE(fs::exists(path_));
    // Trimming applies to the loaded value only; the entry is not written back in its trimmed
    // form.
    EXPECT_EQ(store_.writes, 0);
}

// Every keep into the keyring removes the file, so a file is the newer token, whatever entry is beside it.
TEST_F(SessionStoreTest, AFileTokenIsTheNewerOneAndMovesIntoTheStore) {
    const std::optional<std::string> entries[] = {std::nullopt, " \n ", "older-token"};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.value_or("no entry"));
        // The previous round's move left file-token in the store, which would hide a failed move
        // in this round.
        store_.entries.clear();
        if (entry) store_.entries[target()] = {"launcher", *entry};
        // The plain file of older versions is read too.
        put_file("\n  file-token \r\n");
        EXPECT_EQ(loaded(), "file-token");
        EXPECT_EQ(place_, SecretPlace::keyring);
        EXPECT_EQ(store_.entries[target()].secret, "file-token");
        EXPECT_EQ(store_.entries[target()].user_name, "launcher");
        EXPECT_EQ(store_.last_missing, platform::MissingCollection::refuse) << "nobody asked for the keyring's window";
        EXPECT_FALSE(fs::exists(path_));
    }
}

TEST_F(SessionStoreTest, RefusedMigrationKeepsTheFileAndStillGivesTheToken) {
    store_.entries[target()] = {"launcher", "older-token"};
    put_file("file-token");
    store_.refuse_write = testing::MemoryCredentialStore::locked();
    // Falling back to the entry here would bring back older-token, so a refused move must still
    // give the file's token.
    EXPECT_EQ(loaded(), "file-token");
    EXPECT_EQ(place_, SecretPlace::owner_file);
    EXPECT_TRUE(fs::exists(path_));
    store_.refuse_write.reset();
    // Each load tries the move again, so the same file goes into the keyring once writes are
    // accepted.
    EXPECT_EQ(loaded(), "file-token");
    EXPECT_EQ(place_, SecretPlace::keyring);
    EXPECT_FALSE(fs::exists(path_));
}

// None of these files yields a token, and the keyring has no entry to use instead. That is also
// why the blank file stays here, while the earlier test with a usable entry sees it removed.
TEST_F(SessionStoreTest, UnusableFilesGiveNoSession) {
    EXPECT_EQ(loaded(), std::nullopt);  // no file at all
    put_file(" \n\t ");
    EXPECT_EQ(loaded(), std::nullopt);
    EXPECT_TRUE(fs::exists(path_));  // a blank file stays
    // The byte 0xff never occurs in UTF-8, so the whole file is refused rather than loaded in
    // part.
    put_file("tok\xff");
    EXPECT_EQ(loaded(), std::nullopt);
    // The header alone is not a token: what follows it is blank once trimmed.
    put_file(std::string(platform::protected_header) + "  ");
    EXPECT_EQ(loaded(), std::nullopt);
    EXPECT_TRUE(store_.entries.empty());
}

TEST_F(SessionStoreTest, SaveStoresTheTokenAsGivenAndRemovesTheFile) {
    put_file("old");
    ASSERT_TRUE(save_session(store_, path_, " tok ").ok());
    // Saving does not trim; loading does, so this entry would be loaded as "tok".
    EXPECT_EQ(store_.entries[target()].secret, " tok ");
    EXPECT_EQ(store_.entries[target()].user_name, "launcher");
    EXPECT_FALSE(fs::exists(path_));
}

// An older session left in the file would take the new one's place at the next start: the save is undone
// and said, and the next start has the session it had before. A folder at the name holds no session.
TEST_F(SessionStoreTest, AnOlderFileThatCannotGoUndoesTheSave) {
    put_file("old-session");
    {
        // The hook returns an errno to fail an operation, or 0 to let it through. Only the removal
        // of this one file fails. The block ends the fault before loaded() runs, since moving the
        // old token into the keyring has to remove the same file.
        platform::ScopedFileFault fault([this](platform::FileOp o, const fs::path& p) {
            return o == platform::FileOp::remove && p == path_ ? EACCES : 0;
        });
        auto r = save_session(store_, path_, "new-session");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "Хранилище паролей: вход не сохранён, в файле остался прежний: " +
                                           path_.string() + ": нет прав доступа / no permission");
    }
    // The new entry must be gone again: the caller was told that the save failed.
    EXPECT_EQ(store_.entries.count(target()), 0u);
    EXPECT_EQ(loaded(), "old-session");

    fs::remove(path_);
    fs::create_directories(path_);
    ASSERT_TRUE(save_session(store_, path_, "new-session").ok());
    EXPECT_EQ(loaded(), "new-session");
    EXPECT_EQ(place_, SecretPlace::keyring);
}

TEST_F(SessionStoreTest, RefusedSaveFallsBackToTheProtectedFile) {
    store_.entries[target()] = {"launcher", "older-session"};
    store_.refuse_write = testing::MemoryCredentialStore::locked();
    ASSERT_TRUE(save_session(store_, path_, "new-token").ok());

    // The folder was missing: it is created owner-only, and the file is owner-only in the protected form.
    EXPECT_EQ(mode_of(path_.parent_path()), 0700u);
    EXPECT_EQ(mode_of(path_), 0600u);
    // The file holds the header followed directly by the token, with no newline at the end.
    EXPECT_EQ(*platform::read_file(path_), std::string(platform::protected_header) + "new-token");
    // The older session must not win over the file at the next start.
    EXPECT_EQ(store_.entries.count(target()), 0u);

    // The header is stripped on loading. The keyring still refuses writes, so the file is the only
    // copy and has to stay.
    EXPECT_EQ(loaded(), "new-token");
    EXPECT_TRUE(fs::exists(path_));
    store_.refuse_write.reset();
    EXPECT_EQ(loaded(), "new-token");
    EXPECT_EQ(store_.entries[target()].secret, "new-token");
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SessionStoreTest, SaveFailsOnlyWhenTheFileFailsToo) {
    store_.refuse_write = testing::MemoryCredentialStore::locked();
    // Each step of writing the fallback file fails in turn, and the error reads the same whichever
    // step it was.
    for (platform::FileOp op :
         {platform::FileOp::create_dirs, platform::FileOp::create, platform::FileOp::write, platform::FileOp::rename}) {
        platform::ScopedFileFault fault([op](platform::FileOp o, const fs::path&) { return o == op ? ENOSPC : 0; });
        auto r = save_session(store_, path_, "tok");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "запись " + path_.string() + ": на диске нет места / no space left on the disk");
        EXPECT_FALSE(fs::exists(path_));
        // The content is written under this temporary name and then renamed, so a failure at any
        // step must leave neither name behind.
        EXPECT_FALSE(fs::exists(path_.native() + ".tmp"));
    }
}

TEST_F(SessionStoreTest, DeleteClearsBothPlacesAndAMissingOneIsNoFailure) {
    store_.entries[target()] = {"launcher", "tok"};
    put_file("tok");
    auto removed = delete_session(store_, path_);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, std::nullopt);
    EXPECT_TRUE(store_.entries.empty());
    EXPECT_FALSE(fs::exists(path_));
    // Deleting twice is allowed here, unlike cred_delete, which reports a missing entry as an
    // error.
    removed = delete_session(store_, path_);  // nothing left: no failure either
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, std::nullopt);
    EXPECT_EQ(loaded(), std::nullopt);
}

TEST(CredentialStore, ErrorTextsAndUnreadableSecrets) {
    testing::MemoryCredentialStore store;
    EXPECT_EQ(cred_delete(store, "Vellmora/account/none").error().display(), "Хранилище паролей: такой записи нет");
    // The player reads the store's reason in words: neither the service's own English nor its status code.
    using platform::CredentialStatus;
    const std::pair<Error, const char*> refusals[] = {
        {testing::MemoryCredentialStore::locked(), "Хранилище паролей: связка ключей заблокирована"},
        {platform::credential_error(CredentialStatus::unavailable, "The name is not activatable"),
         "Хранилище паролей: служба паролей рабочего стола не отвечает"},
        {platform::credential_error(CredentialStatus::no_collection, "No default collection"),
         "Хранилище паролей: в связке ключей нет основной коллекции"},
        {platform::credential_error(CredentialStatus::failed, "Prompt dismissed"),
         "Хранилище паролей: служба паролей отказала"},
        {Error("Something else entirely"), "Хранилище паролей: служба паролей отказала"},
        // Only the kind counts: a status spelled in the text of another error is the service's own words.
        {Error("Element not found (0x80070490)"), "Хранилище паролей: служба паролей отказала"},
    };
    for (const auto& [platform_error, shown] : refusals) {
        store.refuse_write = platform_error;
        const auto r = cred_write(store, "t", "u", "secret");
        EXPECT_EQ(r.error().display(), shown) << platform_error.display();
        // The platform's own error stays reachable through source(), although the displayed text
        // leaves out its wording.
        EXPECT_EQ(r.error().source()->display(), platform_error.display());
    }
    // Unless asked, a write never has the keyring make a collection: that would ask the player.
    EXPECT_EQ(store.last_missing, platform::MissingCollection::refuse);
    store.refuse_write.reset();

    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so this secret reads as
    // absent.
    store.entries["bad"] = {"u", "\xc3\x28"};
    store.entries["empty"] = {"u", ""};
    EXPECT_EQ(cred_read(store, "bad"), std::nullopt);
    // An empty secret is a value and differs from a missing entry.
    EXPECT_EQ(cred_read(store, "empty"), "");
    EXPECT_EQ(cred_read(store, "missing"), std::nullopt);
    store.refuse_read = testing::MemoryCredentialStore::locked();
    // A refused read looks the same as a missing entry, so callers cannot tell the two apart from
    // this result.
    EXPECT_EQ(cred_read(store, "empty"), std::nullopt);
}

TEST(SavedAccountLogins, SortedLoginsOfTheAccountEntriesOnly) {
    testing::TempDir dir;
    testing::MemoryCredentialStore store;
    EXPECT_TRUE(saved_account_logins(store, dir.path()).empty());
    for (const char* t : {"Vellmora/account/zed", "Vellmora/account/anna", "Vellmora/account/", "Vellmora/session/p",
                          "Vellmora/accounts"}) {
        store.entries[t] = {"u", "pw"};
    }
    // The login is taken from the entry's name, not from its user name "u". The prefix includes
    // the final slash, which leaves out "Vellmora/accounts" and makes the bare prefix an empty
    // login.
    EXPECT_EQ(saved_account_logins(store, dir.path()), (std::vector<std::string>{"", "anna", "zed"}));
    store.refuse_enumerate = testing::MemoryCredentialStore::locked();
    // A keyring that refuses to list gives an empty list, not an error.
    EXPECT_TRUE(saved_account_logins(store, dir.path()).empty());
}

TEST(SavedAccountTarget, TrimmedAndFullyLowerCased) {
    // Trimming covers the no-break space U+00A0 as well as ASCII blanks.
    EXPECT_EQ(saved_account_target(" \t HeRo42\u00A0\n"), "Vellmora/account/hero42");
    EXPECT_EQ(saved_account_target("\u212A9"), "Vellmora/account/k9");  // Kelvin sign
    EXPECT_EQ(saved_account_target("ÄNNA"), "Vellmora/account/änna");
}

TEST(SavedAccountPassword, ReadByAnyFormOfTheLogin) {
    testing::TempDir dir;
    testing::MemoryCredentialStore store;
    store.entries["Vellmora/account/anna"] = {"anna", "pw"};
    EXPECT_EQ(saved_account_password(store, dir.path(), " ANNA "), "pw");
    // The login comes back exactly as the caller typed it; only the lookup uses the trimmed,
    // lower-cased form.
    EXPECT_EQ(saved_account_with_password(store, dir.path(), " ANNA "),
              std::make_pair(std::string(" ANNA "), std::string("pw")));
    EXPECT_EQ(saved_account_with_password(store, dir.path(), "zed"), std::nullopt);
}

// The id is the "did" field of the JSON object in the text before the first ".", and it must be a
// non-empty string. The signature part is not checked, so a result here does not show that the
// token is genuine.
TEST(SessionDeviceId, ReadFromTheFirstPartOnly) {
    const std::string abc = base64url_encode(R"({"did":"abc","exp":1})");
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {abc + ".sig.more", "abc"},
        {abc, "abc"},                     // no "." at all
        {abc + "==" + ".x", "abc"},       // padding is allowed
        {abc + ".!!!not base64", "abc"},  // later parts are never looked at
        {base64url_encode(R"({"did":""})") + ".s", std::nullopt},
        {base64url_encode(R"({"did":5})") + ".s", std::nullopt},
        {base64url_encode(R"({"sub":"x"})") + ".s", std::nullopt},
        {base64url_encode(R"(["did"])") + ".s", std::nullopt},
        {base64url_encode("not json") + ".s", std::nullopt},
        {"e30", std::nullopt},                    // {}
        {"eyJkaWQiOiJhYmMifQ+.s", std::nullopt},  // a character outside the alphabet
        {"eyJkaWQiOiJhYmMifR.s", std::nullopt},   // unused bits not zero
        {"", std::nullopt},
    };
    for (const auto& [token, did] : cases) EXPECT_EQ(session_device_id(token), did) << token;
}

TEST(Base64url, RoundTripsAndRefusesNonCanonicalText) {
    // Lengths 0 to 3 cover every remainder of a three-byte group. The last value needs an explicit
    // length because it contains a zero byte.
    for (std::string bytes :
         {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("\xfb\xff\x00", 3)}) {
        const std::string text = base64url_encode(bytes);
        EXPECT_EQ(text.find('='), std::string::npos);
        EXPECT_EQ(base64url_decode(text), bytes);
    }
    // The 16 bits split into 62, 63 and, after two zero bits are added, 60, which are '-', '_' and
    // '8'.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    // One character carries only 6 bits, too few for a byte. "Zh" has non-zero spare bits where
    // "f" encodes as "Zg". "Zm8=" is refused for its padding alone, although session_device_id
    // accepts padded text.
    for (const char* bad : {"A", "Zm9=", "Zm9v+", "Zh", "Zm8="}) EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
}

}  // namespace vy
