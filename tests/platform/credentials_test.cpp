#include "platform/credentials.h"

#include "tests/fixtures/secret_service_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vy::platform {
namespace {

// Each test gets a bus and keyring of its own; the store connects afresh on every call, so it finds them.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::alone_in_process()) GTEST_SKIP() << "ran in a process of its own";
        if (auto missing = testing::SecretServiceSession::missing_programs(); !missing.empty()) {
            GTEST_SKIP() << "no Secret Service on this machine (missing " << missing << ")";
        }
        const std::string failure = session_.start(with_keyring(), login_collection());
        ASSERT_EQ(failure, "");
    }
    virtual bool with_keyring() const { return true; }
    virtual bool login_collection() const { return true; }

    CredentialStore& store_ = system_credential_store();
    testing::SecretServiceSession session_;
};

class NoSecretServiceTest : public SecretServiceTest {
protected:
    bool with_keyring() const override { return false; }
};

// A keyring that never made its login collection: no default collection, and no one to answer the window
// in which it would ask for a new collection's password (the tests' bus starts no prompter).
class NoDefaultCollectionTest : public SecretServiceTest {
protected:
    bool login_collection() const override { return false; }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST_F(SecretServiceTest, WritesReadsReplacesAndDeletes) {
    EXPECT_EQ(store_.read("Vellmora/session/p").error().display(), "Element not found. (0x80070490)");

    ASSERT_TRUE(store_.write("Vellmora/session/p", "launcher", "first").ok());
    ASSERT_TRUE(store_.write("Vellmora/session/p", "launcher", "second").ok());
    EXPECT_EQ(*store_.read("Vellmora/session/p"), "second");

    // Another user name under the same target still leaves one entry, holding the new secret.
    ASSERT_TRUE(store_.write("Vellmora/session/p", "someone", "third").ok());
    EXPECT_EQ(*store_.read("Vellmora/session/p"), "third");
    EXPECT_EQ(*store_.enumerate("Vellmora/session/p"), std::vector<std::string>{"Vellmora/session/p"});

    // Secrets are bytes: empty, binary and multi-byte texts come back exactly.
    for (std::string secret : {std::string(), std::string("\xff\xfe\x00z", 4), std::string("пароль  ")}) {
        ASSERT_TRUE(store_.write("Vellmora/account/x", "x", secret).ok());
        EXPECT_EQ(*store_.read("Vellmora/account/x"), secret);
    }

    ASSERT_TRUE(store_.remove("Vellmora/session/p").ok());
    EXPECT_FALSE(store_.read("Vellmora/session/p").ok());
    EXPECT_EQ(store_.remove("Vellmora/session/p").error().display(), "Element not found. (0x80070490)");
    EXPECT_EQ(*store_.read("Vellmora/account/x"), std::string("пароль  "));
}

TEST_F(SecretServiceTest, EnumeratesByPrefixOrExactName) {
    EXPECT_TRUE(store_.enumerate("Vellmora/account/*")->empty());
    for (const char* t : {"Vellmora/account/zed", "Vellmora/account/anna", "Vellmora/account/", "Vellmora/session/p"}) {
        ASSERT_TRUE(store_.write(t, "u", "s").ok());
    }
    EXPECT_EQ(sorted(*store_.enumerate("Vellmora/account/*")),
              (std::vector<std::string>{"Vellmora/account/", "Vellmora/account/anna", "Vellmora/account/zed"}));
    EXPECT_EQ(*store_.enumerate("Vellmora/account/anna"), std::vector<std::string>{"Vellmora/account/anna"});
    EXPECT_EQ(sorted(*store_.enumerate("*")).size(), 4u);
}

// A store of another namespace on the same keyring: the same targets name entries of its own, and nothing
// it writes, replaces, lists or removes reaches the launcher's own entries, or the other way round.
TEST_F(SecretServiceTest, ANamespaceKeepsEntriesOfItsOwnUnderTheSameTargets) {
    CredentialStore& demo = system_credential_store("demo");
    ASSERT_NE(&demo, &store_);
    EXPECT_EQ(&demo, &system_credential_store("demo")) << "one store per namespace";
    ASSERT_TRUE(store_.write("Vellmora/session/uk.tarnwick.vylauncher", "launcher", "real token").ok());
    ASSERT_TRUE(store_.write("Vellmora/account/anna", "anna", "real pw").ok());

    EXPECT_EQ(demo.read("Vellmora/session/uk.tarnwick.vylauncher").error().display(),
              "Element not found. (0x80070490)");
    EXPECT_TRUE(demo.enumerate("Vellmora/account/*")->empty());
    EXPECT_EQ(demo.remove("Vellmora/account/anna").error().display(), "Element not found. (0x80070490)");
    // A write under another user name replaces every entry of its target in its own namespace only.
    ASSERT_TRUE(demo.write("Vellmora/session/uk.tarnwick.vylauncher", "someone", "demo token").ok());
    ASSERT_TRUE(demo.write("Vellmora/account/zed", "zed", "demo pw").ok());

    EXPECT_EQ(*store_.read("Vellmora/session/uk.tarnwick.vylauncher"), "real token");
    EXPECT_EQ(*demo.read("Vellmora/session/uk.tarnwick.vylauncher"), "demo token");
    EXPECT_EQ(*store_.enumerate("Vellmora/account/*"), std::vector<std::string>{"Vellmora/account/anna"});
    EXPECT_EQ(*demo.enumerate("Vellmora/account/*"), std::vector<std::string>{"Vellmora/account/zed"});
    EXPECT_EQ(store_.enumerate("*")->size(), 2u);

    ASSERT_TRUE(demo.remove("Vellmora/session/uk.tarnwick.vylauncher").ok());
    EXPECT_EQ(*store_.read("Vellmora/session/uk.tarnwick.vylauncher"), "real token");
    ASSERT_TRUE(store_.remove("Vellmora/account/anna").ok());
    EXPECT_EQ(*demo.read("Vellmora/account/zed"), "demo pw");
}

TEST_F(SecretServiceTest, RefusesTextsThatAreNotUtf8) {
    EXPECT_EQ(store_.write("Vellmora/account/\xff", "u", "s").error().display(), "Invalid text (0xA0C10003)");
    EXPECT_EQ(store_.write("Vellmora/account/a", "\xc3", "s").error().display(), "Invalid text (0xA0C10003)");
}

TEST_F(SecretServiceTest, LockedCollectionRefusesWithoutPrompting) {
    ASSERT_TRUE(store_.write("Vellmora/account/anna", "anna", "pw").ok());
    ASSERT_EQ(session_.lock_login_collection(), "");

    const std::string locked = "The collection is locked (0xA0C10002)";
    EXPECT_EQ(store_.write("Vellmora/session/p", "launcher", "token").error().display(), locked);
    EXPECT_EQ(store_.read("Vellmora/account/anna").error().display(), locked);
    EXPECT_EQ(store_.remove("Vellmora/account/anna").error().display(), locked);
    // Names are not secret: a locked entry is still listed.
    EXPECT_EQ(*store_.enumerate("Vellmora/account/*"), std::vector<std::string>{"Vellmora/account/anna"});
}

TEST_F(NoSecretServiceTest, RefusesWhenNoServiceAnswers) {
    {
        CredentialStore* text = &store_;
        auto w = text->write("Vellmora/session/p", "launcher", "token");
        ASSERT_FALSE(w.ok());
        EXPECT_TRUE(w.error().display().ends_with(" (0xA0C10001)")) << w.error().display();
        EXPECT_TRUE(text->read("Vellmora/session/p").error().display().ends_with(" (0xA0C10001)"));
        EXPECT_TRUE(text->remove("Vellmora/session/p").error().display().ends_with(" (0xA0C10001)"));
        EXPECT_TRUE(text->enumerate("*").error().display().ends_with(" (0xA0C10001)"));
    }
}

TEST_F(NoDefaultCollectionTest, RefusesUnlessAskedToMakeOneAndFailsWhenNoOneAnswers) {
    EXPECT_EQ(store_.write("Vellmora/session/p", "launcher", "token").error().display(),
              "No default collection (0xA0C10005)");
    // Asked to make one, the keyring needs its password from the user; with no window to ask in, it
    // dismisses its prompt at once, as a user's Cancel does: a refusal, not a missing service.
    auto made = store_.write("Vellmora/account/anna", "anna", "pw", MissingCollection::create);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(credential_status_of(made.error()), CredentialStatus::dismissed) << made.error().display();
    EXPECT_TRUE(store_.enumerate("Vellmora/account/*")->empty());
}

// A keyring whose window for a new collection nobody answers.
class UnansweredPromptTest : public SecretServiceTest {
protected:
    void SetUp() override {
        if (!testing::alone_in_process()) GTEST_SKIP() << "ran in a process of its own";
        if (auto missing = testing::SecretServiceSession::missing_programs(); !missing.empty()) {
            GTEST_SKIP() << "no D-Bus on this machine (missing " << missing << ")";
        }
        ASSERT_EQ(session_.start_unanswered_prompts(), "");
    }
};

TEST_F(UnansweredPromptTest, AWindowLeftOpenIsClosedAtTheLimitAndTheWriteRefused) {
    const ScopedKeyringPromptLimit limit(std::chrono::milliseconds(300));
    auto made = store_.write("Vellmora/account/anna", "anna", "pw", MissingCollection::create);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(credential_status_of(made.error()), CredentialStatus::prompt_timeout) << made.error().display();
    EXPECT_EQ(session_.dismissed_prompts(), 1);  // the window does not stay behind
}

TEST(CredentialErrorText, StatusInUpperCaseHexWithOrWithoutMessageAndCarriedAsItsKind) {
    EXPECT_EQ(credential_error_text(CredentialStatus::not_found, "Element not found."),
              "Element not found. (0x80070490)");
    EXPECT_EQ(credential_error_text(CredentialStatus::unavailable, ""), "0xA0C10001");
    for (auto status : {CredentialStatus::not_found, CredentialStatus::unavailable, CredentialStatus::locked,
                        CredentialStatus::invalid_text, CredentialStatus::failed, CredentialStatus::no_collection,
                        CredentialStatus::dismissed, CredentialStatus::prompt_timeout}) {
        const Error refusal = credential_error(status, "msg 0x1 (0x00000000)");
        EXPECT_EQ(refusal.display(), credential_error_text(status, "msg 0x1 (0x00000000)"));
        EXPECT_EQ(credential_status_of(refusal), status);
        EXPECT_EQ(credential_status_of(refusal.wrap("outer")), status) << "a wrap keeps the status";
    }
    // The status is the error's own, never read out of a text.
    EXPECT_EQ(credential_status_of(Error(credential_error_text(CredentialStatus::locked, "x"))),
              CredentialStatus::failed);
}

}  // namespace vy::platform
