#include "src/identity/kept_secret.h"

#include "platform/file_ops.h"
#include "platform/protect.h"
#include "src/identity/saved_accounts.h"
#include "src/identity/session.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/secret_service_session.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
    // The removal (the sign-out, the saved password's removal): what the player is told of it, or the
    // failure; the sign-out says nothing when all went well.
    std::function<Result<std::string>(platform::CredentialStore&, const fs::path&)> forget;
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
     },
     [](platform::CredentialStore& store, const fs::path& dir) -> Result<std::string> {
         auto removed = delete_session(store, dir / "uk.tarnwick.vylauncher" / "session.json");
         if (!removed) return std::move(removed).error();
         return *removed ? (*removed)->display() : std::string();
     }},
    {"saved password", "Vellmora/account/hero", "saved-passwords/hero",
     [](platform::CredentialStore& store, const fs::path& dir, std::string_view secret) -> Result<std::string> {
         auto saved = saved_account_save(store, dir / "saved-passwords", "Hero", secret);
         if (!saved) return std::move(saved).error();
         return saved->kept;
     },
     [](platform::CredentialStore& store, const fs::path& dir) {
         return saved_account_password(store, dir / "saved-passwords", "Hero");
     },
     [](platform::CredentialStore& store, const fs::path& dir) -> Result<std::string> {
         auto removed = saved_account_remove(store, dir / "saved-passwords", "Hero");
         if (!removed) return std::move(removed).error();
         return std::string();
     }},
};

bool was_read(const testing::MemoryCredentialStore& store, const std::string& target) {
    return std::find(store.reads.begin(), store.reads.end(), target) != store.reads.end();
}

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

// A removal the keyring refuses (locked, or none answers) leaves the secret where the keyring keeps it: from
// then on it is found nowhere, the keyring's entry is not even read, each later look tries the removal again,
// and once the keyring takes it nothing is left. A new keep is found as usual. The worst keyring is taken
// here: one that refuses the removal and would still give the secret to a read.
TEST(KeptSecret, ARemovalTheKeyringRefusesIsNeverUndone) {
    const struct {
        const char* keyring;
        Error refusal;
        const char* reason;
    } keyrings[] = {
        {"locked", testing::MemoryCredentialStore::locked(), "связка ключей заблокирована"},
        {"none answers", platform::credential_error(CredentialStatus::unavailable, "Not activatable"),
         "служба паролей рабочего стола не отвечает"},
    };
    for (const Road& road : roads) {
        for (const auto& k : keyrings) {
            SCOPED_TRACE(std::string(road.name) + ", keyring " + k.keyring);
            testing::TempDir dir("vy_kept");
            testing::MemoryCredentialStore store;
            ASSERT_EQ(*road.keep(store, dir.path(), "old secret"), "keyring");

            store.refuse_remove = k.refusal;
            const auto told = road.forget(store, dir.path());
            const std::string refused = std::string("Хранилище паролей: ") + k.reason;
            if (std::string(road.name) == "session") {
                ASSERT_TRUE(told.ok()) << told.error().display();
                EXPECT_EQ(*told, refused);
            } else {
                ASSERT_FALSE(told.ok());
                EXPECT_EQ(told.error().display(),
                          refused + " — пароль убран из лаунчера и больше не используется; запись в связке ключей "
                                    "будет удалена, когда она ответит");
            }
            EXPECT_EQ(store.entries.at(road.target).secret, "old secret") << "the keyring kept it";
            EXPECT_EQ(mode_of(dir / road.file), 0600u);

            store.reads.clear();
            EXPECT_EQ(road.find(store, dir.path()), std::nullopt) << "the next start";
            EXPECT_EQ(road.find(store, dir.path()), std::nullopt) << "a later look";
            EXPECT_FALSE(was_read(store, road.target)) << "the removed secret is never read";

            store.refuse_remove.reset();
            EXPECT_EQ(road.find(store, dir.path()), std::nullopt);
            EXPECT_EQ(store.entries.count(road.target), 0u) << "the removal was tried again";
            EXPECT_TRUE(platform::is_missing(dir / road.file));
            EXPECT_FALSE(was_read(store, road.target));

            ASSERT_EQ(*road.keep(store, dir.path(), "new secret"), "keyring");
            EXPECT_EQ(road.find(store, dir.path()), "new secret");
        }
    }
}

// With the keyring refusing the removal and no room for what stands for it, the removal fails and says so:
// the secret is still found, and nothing pretends otherwise.
TEST(KeptSecret, ARemovalThatCannotStandFailsAndSaysWhy) {
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        testing::TempDir dir("vy_kept");
        testing::MemoryCredentialStore store;
        ASSERT_EQ(*road.keep(store, dir.path(), "old secret"), "keyring");
        store.refuse_remove = testing::MemoryCredentialStore::locked();
        {
            platform::ScopedFileFault fault(
                [](platform::FileOp op, const fs::path&) { return op == platform::FileOp::write ? ENOSPC : 0; });
            const auto told = road.forget(store, dir.path());
            ASSERT_FALSE(told.ok());
            EXPECT_EQ(told.error().display(), "Хранилище паролей: связка ключей заблокирована");
        }
        EXPECT_EQ(road.find(store, dir.path()), "old secret");
    }
}

// A keep into the keyring whose older file cannot be removed would lose to that file (read first) at every
// later look: the keep is taken back and said, and what was found before is found still. A removal mark left
// at the file counts as such a file.
TEST(KeptSecret, AnOlderFileThatCannotGoTakesTheKeepBack) {
    const struct {
        const char* file;
        std::optional<std::string> found_after;
    } befores[] = {{"an older secret", "older secret"}, {"a removal the keyring refused", std::nullopt}};
    for (const Road& road : roads) {
        for (const auto& before : befores) {
            SCOPED_TRACE(std::string(road.name) + ", the file holds " + before.file);
            testing::TempDir dir("vy_kept");
            const fs::path file = dir / road.file;
            testing::MemoryCredentialStore store;
            if (before.found_after) {
                ASSERT_TRUE(platform::write_protected_file(file, *before.found_after).ok());
            } else {
                ASSERT_EQ(*road.keep(store, dir.path(), "old secret"), "keyring");
                store.refuse_remove = testing::MemoryCredentialStore::locked();
                (void)road.forget(store, dir.path());
                store.refuse_remove.reset();
            }
            {
                platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& p) {
                    return op == platform::FileOp::remove && p == file ? EACCES : 0;
                });
                auto kept = road.keep(store, dir.path(), "new secret");
                ASSERT_FALSE(kept.ok());
                const std::string what = std::string(road.name) == "session" ? "вход" : "пароль";
                EXPECT_EQ(kept.error().display(), "Хранилище паролей: " + what +
                                                      " не сохранён, в файле остался прежний: " + file.string() +
                                                      ": нет прав доступа / no permission");
            }
            const auto entry = store.entries.find(road.target);
            EXPECT_TRUE(entry == store.entries.end() || entry->second.secret != "new secret") << "taken back";
            EXPECT_EQ(road.find(store, dir.path()), before.found_after);
        }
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

// The page answers a sign-out with null whatever happens; while the keyring keeps the session it was asked
// to remove, the log and the session row in Settings say so, and each look at the row asks the keyring
// again. A saved password's removal says it in its answer, and each listing asks again.
TEST(KeptSecret, ARemovalTheKeyringKeepsIsToldUntilItIsTaken) {
    testing::CapturedLog log;
    testing::SiteState s;
    ASSERT_FALSE(s.sign_in().empty());
    ASSERT_TRUE(s.call("saved_account_save", {{"login", "Hero"}, {"password", "pw"}}).ok);
    s.store.refuse_remove = testing::MemoryCredentialStore::locked();

    const auto logout = s.call("auth_logout");
    ASSERT_TRUE(logout.ok);
    EXPECT_EQ(logout.json, "null");
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "выход: Хранилище паролей: связка ключей заблокирована — прежний вход больше не "
                        "используется; запись в связке ключей будет удалена, когда она ответит"),
              messages.end());
    const auto removed = s.call("saved_account_remove", {{"login", "hero"}});
    EXPECT_FALSE(removed.ok);
    EXPECT_EQ(nlohmann::json::parse(removed.json),
              "Хранилище паролей: связка ключей заблокирована — пароль убран из лаунчера и больше не используется; "
              "запись в связке ключей будет удалена, когда она ответит");

    const auto session_kept = [&] { return nlohmann::json::parse(s.call("device_status").json).at("session_kept"); };
    EXPECT_EQ(session_kept(), "left");
    EXPECT_EQ(s.call("saved_accounts_list").json, "[]");
    EXPECT_EQ(session_kept(), "left") << "asked again, still kept";
    EXPECT_TRUE(s.stored_session().has_value());

    s.store.refuse_remove.reset();
    EXPECT_EQ(session_kept(), nullptr) << "taken at the next look";
    EXPECT_FALSE(s.stored_session().has_value());
    EXPECT_EQ(s.store.entries.count("Vellmora/account/hero"), 1u) << "not listed since";
    EXPECT_EQ(s.call("saved_accounts_list").json, "[]");
    EXPECT_EQ(s.store.entries.count("Vellmora/account/hero"), 0u);
}

// The desktop's own store, noting every secret the launcher is given by a read.
class NotingStore final : public platform::CredentialStore {
public:
    explicit NotingStore(platform::CredentialStore& real) : real_(real) {}
    Result<void> write(std::string_view target, std::string_view user_name, std::string_view secret,
                       platform::MissingCollection missing) override {
        return real_.write(target, user_name, secret, missing);
    }
    Result<std::string> read(std::string_view target) override {
        auto secret = real_.read(target);
        if (secret) secrets_read.emplace_back(target);
        return secret;
    }
    Result<void> remove(std::string_view target) override { return real_.remove(target); }
    Result<std::vector<std::string>> enumerate(std::string_view filter) override { return real_.enumerate(filter); }

    // The targets whose secret a read was given.
    std::vector<std::string> secrets_read;

private:
    platform::CredentialStore& real_;
};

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
        s_.build(s_.dir / "state", &noting_);
        ASSERT_FALSE(s_.sign_in().empty());
        saved_ = s_.call("saved_account_save", {{"login", "Hero"}, {"password", "secret-pw"}});
    }
    // Skipped, or failed in its own process or on the way there: nothing more to see here.
    bool stopped() const { return IsSkipped() || HasFailure(); }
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

    // Signed in and the password saved into the keyring, `away` makes it refuse (locked, or gone); the
    // sign-out and the removal then, the keyring back as it was, and the starts after: each is signed out
    // and finds no saved password, without reading what the keyring still held, which goes at the first.
    void sign_out_and_remove_while(const std::function<std::string(testing::SecretServiceSession&)>& away,
                                   const std::string& reason) {
        on_desktop([](testing::SecretServiceSession& desktop) { return desktop.start(); });
        if (stopped()) return;
        const std::string session_entry = session_target(s_.state->session_path);
        ASSERT_TRUE(store_.read(session_entry).ok());
        ASSERT_TRUE(store_.read("Vellmora/account/hero").ok());

        ASSERT_EQ(away(session_), "");
        EXPECT_EQ(s_.call("auth_logout").json, "null");
        const auto removed = s_.call("saved_account_remove", {{"login", "Hero"}});
        EXPECT_EQ(nlohmann::json::parse(removed.json),
                  "Хранилище паролей: " + reason +
                      " — пароль убран из лаунчера и больше не используется; запись в связке ключей будет удалена, "
                      "когда она ответит");

        ASSERT_EQ(session_.restart_keyring(), "");
        ASSERT_TRUE(store_.read(session_entry).ok()) << "the keyring kept the session";
        ASSERT_TRUE(store_.read("Vellmora/account/hero").ok()) << "the keyring kept the password";
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            noting_.secrets_read.clear();
            s_.build(s_.dir / "state", &noting_);
            EXPECT_EQ(s_.state->session_token(), std::nullopt) << "signed out";
            EXPECT_EQ(s_.call("saved_accounts_list").json, "[]");
            EXPECT_EQ(saved_account_password(noting_, s_.state->saved_password_folder, "hero"), std::nullopt);
            EXPECT_EQ(noting_.secrets_read, std::vector<std::string>{}) << "what the keyring still held was read";
            EXPECT_EQ(platform::credential_status_of(store_.read(session_entry).error()),
                      platform::CredentialStatus::not_found);
            EXPECT_EQ(platform::credential_status_of(store_.read("Vellmora/account/hero").error()),
                      platform::CredentialStatus::not_found);
        }
    }

    testing::SecretServiceSession session_;
    platform::CredentialStore& store_ = platform::system_credential_store();
    NotingStore noting_{store_};
    testing::SiteState s_;
    testing::Answer saved_;
};

TEST_F(SecretsOnThisDesktop, ASignOutAndARemovalWhileTheKeyringIsLockedStayDone) {
    sign_out_and_remove_while([](testing::SecretServiceSession& desktop) { return desktop.lock_login_collection(); },
                              "связка ключей заблокирована");
}

TEST_F(SecretsOnThisDesktop, ASignOutAndARemovalWhileNoKeyringAnswersStayDone) {
    sign_out_and_remove_while([](testing::SecretServiceSession& desktop) { return desktop.stop_keyring(); },
                              "служба паролей рабочего стола не отвечает");
}

// Both kept in files while no keyring answered; with the keyring back, a new sign-in and a new password go
// into it, but the older files cannot be removed and would be read first: neither is kept, each answer says
// so, and the next start has the session and the password it had.
TEST_F(SecretsOnThisDesktop, ANewSecretThatItsOlderFileWouldOutliveIsNotKept) {
    on_desktop([](testing::SecretServiceSession& desktop) {
        auto failure = desktop.start();
        return failure.empty() ? desktop.stop_keyring() : failure;
    });
    if (stopped()) return;
    expect_kept("file");
    const std::string old_session = s_.state->session_token().value_or("");
    ASSERT_EQ(session_.restart_keyring(), "");

    const fs::path session_file = s_.state->session_path;
    const fs::path password_file = s_.state->saved_password_folder / "hero";
    testing::Answer poll, saved;
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& p) {
            return op == platform::FileOp::remove && (p == session_file || p == password_file) ? EACCES : 0;
        });
        const auto begun = nlohmann::json::parse(s_.call("auth_begin").json);
        s_.site.approve(begun.at("code").get<std::string>());
        poll = s_.call("auth_poll", {{"secret", begun.at("secret")}});
        saved = s_.call("saved_account_save", {{"login", "Hero"}, {"password", "new-pw"}});
    }
    EXPECT_EQ(nlohmann::json::parse(poll.json), "Хранилище паролей: вход не сохранён, в файле остался прежний: " +
                                                    session_file.string() + ": нет прав доступа / no permission");
    EXPECT_EQ(nlohmann::json::parse(saved.json), "Хранилище паролей: пароль не сохранён, в файле остался прежний: " +
                                                     password_file.string() + ": нет прав доступа / no permission");
    EXPECT_EQ(platform::credential_status_of(store_.read(session_target(session_file)).error()),
              platform::CredentialStatus::not_found);
    EXPECT_EQ(platform::credential_status_of(store_.read("Vellmora/account/hero").error()),
              platform::CredentialStatus::not_found);

    s_.build(s_.dir / "state", &noting_);
    EXPECT_EQ(s_.state->session_token(), old_session);
    EXPECT_EQ(saved_account_password(noting_, s_.state->saved_password_folder, "hero"), "secret-pw");
}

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
