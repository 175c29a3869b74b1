#include "src/identity/kept_secret.h"

#include "platform/file_ops.h"
#include "platform/protect.h"
#include "src/identity/saved_accounts.h"
#include "src/identity/session.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/secret_service_session.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using platform::CredentialStatus;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Each secret the launcher keeps, by the road that keeps it: where its entry and file are, and the keep
// itself, giving the place as the page reads it or the error as the player reads it.
struct Road {
    const char* name;
    std::string target;
    fs::path file;  // under the test's folder
    std::function<Result<std::string>(platform::CredentialStore&, const fs::path&, std::string_view)> keep;
    // The secret as the launcher finds it later (the session at the next start).
    std::function<std::optional<std::string>(platform::CredentialStore&, const fs::path&)> find;
};

const Road roads[] = {
    {"session", "Vellmora/session/uk.tarnwick.vylauncher", "uk.tarnwick.vylauncher/session.json",
     [](platform::CredentialStore& store, const fs::path& dir, std::string_view secret) -> Result<std::string> {
         auto place = save_session(store, dir / "uk.tarnwick.vylauncher" / "session.json", secret);
         if (!place) return std::move(place).error();
         return std::string(secret_place_name(*place));
     },
     [](platform::CredentialStore& store, const fs::path& dir) -> std::optional<std::string> {
         auto session = load_session(store, dir / "uk.tarnwick.vylauncher" / "session.json");
         if (!session) return std::nullopt;
         return session->token;
     }},
    {"saved password", "Vellmora/account/hero", "saved-passwords/hero",
     [](platform::CredentialStore& store, const fs::path& dir, std::string_view secret) -> Result<std::string> {
         auto saved = saved_account_save(store, dir / "saved-passwords", "Hero", secret);
         if (!saved) return std::move(saved).error();
         return saved->kept;
     },
     [](platform::CredentialStore& store, const fs::path& dir) {
         return saved_account_password(store, dir / "saved-passwords", "Hero");
     }},
};

}  // namespace

// One rule on every road: the keyring when it takes the secret (asked to make its collection if it has
// none), the owner-only file whenever it refuses or none answers; the other place is emptied.
TEST(KeptSecret, EveryRoadKeepsBySameRule) {
    const struct {
        const char* keyring;
        std::optional<Error> refusal;
        const char* place;
    } keyrings[] = {
        {"takes it", std::nullopt, "keyring"},
        {"is locked", testing::MemoryCredentialStore::locked(), "file"},
        {"window cancelled", platform::credential_error(CredentialStatus::dismissed, "Prompt dismissed"), "file"},
        {"window unanswered", platform::credential_error(CredentialStatus::prompt_timeout, "No answer"), "file"},
        {"none answers", platform::credential_error(CredentialStatus::unavailable, "Not activatable"), "file"},
        {"fails otherwise", platform::credential_error(CredentialStatus::failed, "Odd"), "file"},
    };
    for (const Road& road : roads) {
        for (const auto& k : keyrings) {
            SCOPED_TRACE(std::string(road.name) + ", keyring " + k.keyring);
            testing::TempDir dir("vy_kept");
            const fs::path file = dir / road.file;
            testing::MemoryCredentialStore store;
            // What an earlier keep left in the place this one does not use.
            if (k.refusal) {
                store.entries[road.target] = {"older", "older-secret"};
            } else {
                ASSERT_TRUE(platform::write_protected_file(file, "older-secret").ok());
            }
            store.refuse_write = k.refusal;

            auto kept = road.keep(store, dir.path(), " new secret ");
            ASSERT_TRUE(kept.ok()) << kept.error().display();
            EXPECT_EQ(*kept, k.place);
            EXPECT_EQ(store.last_missing, platform::MissingCollection::create) << "the keyring may make its collection";
            if (!k.refusal) {
                EXPECT_EQ(store.entries.at(road.target).secret, " new secret ");
                EXPECT_TRUE(platform::is_missing(file));
            } else {
                EXPECT_EQ(*platform::read_file(file), std::string(platform::protected_header) + " new secret ");
                EXPECT_EQ(mode_of(file), 0600u);
                EXPECT_EQ(mode_of(file.parent_path()), 0700u);
                EXPECT_EQ(store.entries.count(road.target), 0u) << "an older entry would stand for it";
            }
        }
    }
}

// With no keyring answering, the older entry cannot be removed when the file takes the newer secret: once
// the keyring is back, the file's secret is the one found, and no road loses it.
TEST(KeptSecret, ASecretKeptWhileNoKeyringAnswersIsFoundOnceItIsBack) {
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        testing::TempDir dir("vy_kept");
        testing::MemoryCredentialStore store;
        store.entries[road.target] = {"older", "older secret"};
        const Error away = platform::credential_error(CredentialStatus::unavailable, "Not activatable");
        store.refuse_write = away;
        store.refuse_read = away;
        store.refuse_remove = away;
        auto kept = road.keep(store, dir.path(), "newer secret");
        ASSERT_TRUE(kept.ok()) << kept.error().display();
        EXPECT_EQ(*kept, "file");

        store.refuse_write.reset();
        store.refuse_read.reset();
        store.refuse_remove.reset();
        EXPECT_EQ(road.find(store, dir.path()), "newer secret");
        EXPECT_EQ(road.find(store, dir.path()), "newer secret") << "found again";
    }
}

TEST(KeptSecret, NothingIsKeptWhenTheFileFailsToo) {
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        testing::TempDir dir("vy_kept");
        testing::MemoryCredentialStore store;
        store.refuse_write = platform::credential_error(CredentialStatus::dismissed, "Prompt dismissed");
        platform::ScopedFileFault fault(
            [](platform::FileOp op, const fs::path&) { return op == platform::FileOp::write ? ENOSPC : 0; });
        auto kept = road.keep(store, dir.path(), "secret");
        ASSERT_FALSE(kept.ok());
        const std::string want =
            std::string(road.name) == "session"
                ? "запись " + (dir / road.file).string() + ": на диске нет места / no space left on the disk"
                : "Хранилище паролей: служба паролей не приняла пароль, а файл пароля не записан";
        EXPECT_EQ(kept.error().display(), want);
        EXPECT_TRUE(platform::is_missing(dir / road.file));
        EXPECT_FALSE(fs::exists(fs::path(dir / road.file).native() + ".tmp"));
    }
}

// The saved logins and the session say where each is now: what the page shows per login and in Settings.
TEST(KeptSecret, ListAndStatusSayWhereEachIsKept) {
    testing::SiteState s;
    ASSERT_TRUE(store_saved_account(s.store, s.state->saved_password_folder, "anna", "a").ok());
    s.store.refuse_write = platform::credential_error(CredentialStatus::dismissed, "Prompt dismissed");
    ASSERT_TRUE(store_saved_account(s.store, s.state->saved_password_folder, "hero", "h").ok());
    EXPECT_EQ(s.call("saved_accounts_list").json,
              R"([{"login":"anna","kept":"keyring"},{"login":"hero","kept":"file"}])");

    const auto session_kept = [&] { return nlohmann::json::parse(s.call("device_status").json).at("session_kept"); };
    EXPECT_EQ(session_kept(), nullptr) << "signed out: no session is kept";
    ASSERT_FALSE(s.sign_in().empty());
    EXPECT_EQ(session_kept(), "file");
    // The keyring takes it at the next start, when it no longer refuses.
    s.store.refuse_write.reset();
    s.build(s.dir / "state");
    EXPECT_EQ(session_kept(), "keyring");
    EXPECT_TRUE(platform::is_missing(s.state->session_path));
    // Known since the start, where the session is kept is not asked of the keyring again: a locked one
    // would not say.
    s.store.refuse_read = testing::MemoryCredentialStore::locked();
    EXPECT_EQ(session_kept(), "keyring");
    s.store.refuse_read.reset();
    ASSERT_TRUE(s.call("auth_logout").ok);
    EXPECT_EQ(session_kept(), nullptr) << "signed out: no session is kept";
}

// A desktop's real password service, through the commands: a sign-in and a saved password, what the page is
// told of each, and where each is on this PC.
class SecretsOnThisDesktop : public ::testing::Test {
protected:
    // Tests return when this skipped or failed; `start` brings up the desktop's service.
    void on_desktop(const std::function<std::string(testing::SecretServiceSession&)>& start) {
        if (!testing::alone_in_process()) GTEST_SKIP() << "ran in a process of its own";
        if (auto missing = testing::SecretServiceSession::missing_programs(); !missing.empty()) {
            GTEST_SKIP() << "no Secret Service on this machine (missing " << missing << ")";
        }
        ASSERT_EQ(start(session_), "");
        s_.build(s_.dir / "state", &store_);
        ASSERT_FALSE(s_.sign_in().empty());
        saved_ = s_.call("saved_account_save", {{"login", "Hero"}, {"password", "secret-pw"}});
    }
    bool stopped() const { return IsSkipped() || HasFatalFailure(); }
    // Where each secret is on this PC, and what the page is told of each.
    void expect_kept(const std::string& place) {
        const bool in_file = place == "file";
        const fs::path password_file = s_.state->saved_password_folder / "hero";
        EXPECT_EQ(saved_.json, R"({"login":"hero","kept":")" + place + R"("})");
        EXPECT_EQ(s_.call("saved_accounts_list").json, R"([{"login":"hero","kept":")" + place + R"("}])");
        EXPECT_EQ(nlohmann::json::parse(s_.call("device_status").json).at("session_kept"), place);
        EXPECT_EQ(store_.read(session_target(s_.state->session_path)).ok(), !in_file);
        EXPECT_EQ(store_.read("Vellmora/account/hero").ok(), !in_file);
        for (const fs::path& file : {s_.state->session_path, password_file}) {
            EXPECT_EQ(!platform::is_missing(file), in_file) << file;
            if (in_file) { EXPECT_EQ(mode_of(file), 0600u) << file; }
        }
    }

    testing::SecretServiceSession session_;
    platform::CredentialStore& store_ = platform::system_credential_store();
    testing::SiteState s_;
    testing::Answer saved_;
};

TEST_F(SecretsOnThisDesktop, AKeyringWithItsCollectionKeepsBoth) {
    on_desktop([](testing::SecretServiceSession& desktop) { return desktop.start(); });
    if (stopped()) return;
    expect_kept("keyring");
}

// The keyring has no default collection: making one asks for its password in the keyring's own window,
// which here finds no one to ask and is dismissed at once, as a Cancel does. The file keeps both.
TEST_F(SecretsOnThisDesktop, AKeyringWhoseWindowIsCancelledLeavesBothToTheFile) {
    on_desktop([](testing::SecretServiceSession& desktop) {
        return desktop.start(/*with_keyring=*/true, /*login_collection=*/false);
    });
    if (stopped()) return;
    expect_kept("file");
}

TEST_F(SecretsOnThisDesktop, AWindowNobodyAnswersIsClosedAndTheFileKeepsBoth) {
    const platform::ScopedKeyringPromptLimit limit(std::chrono::milliseconds(300));
    on_desktop([](testing::SecretServiceSession& desktop) { return desktop.start_unanswered_prompts(); });
    if (stopped()) return;
    expect_kept("file");
    EXPECT_EQ(session_.dismissed_prompts(), 2) << "each keep asked once, and no window stays behind";
}

TEST_F(SecretsOnThisDesktop, NoPasswordServiceLeavesBothToTheFile) {
    on_desktop([](testing::SecretServiceSession& desktop) { return desktop.start(/*with_keyring=*/false); });
    if (stopped()) return;
    expect_kept("file");
}

}  // namespace vy
