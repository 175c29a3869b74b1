/*
 * Drives the env_status, env_prepare and env_reset commands by name against a state built in a
 * temporary folder, then compares their JSON answers or refusals and what is left on disk. HOME
 * points into that folder, so the base folder that wine_base_dir() derives from it is the one the
 * fixture fills with a prefix and its marker. The commands that change the environment share
 * state_->env_lock, and a test that takes the lock gives it back itself.
 */
#include "src/launch/wine.h"

#include "src/app/app_state.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include "tests/fixtures/memory_credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace vy {
namespace {

namespace fs = std::filesystem;

constexpr const char* refusal = "Подготовка среды уже идёт / Environment setup is already running";

// HOME pointed at a folder of the test for its lifetime (the suite runs one test per process).
class ScopedHome {
public:
    // A null value unsets HOME, which is a different case from setting it to an empty string. The
    // old value is copied first, because the pointer from getenv may not survive the setenv that
    // follows.
    explicit ScopedHome(const char* value) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        if (value) {
            ::setenv("HOME", value, 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ~ScopedHome() {
        if (old_) {
            ::setenv("HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

private:
    // Empty when HOME was not set at all, so that the destructor unsets it again instead of
    // leaving an empty value.
    std::optional<std::string> old_;
};

// Member order matters: home_ and base_ are initialised from dir_, so dir_ comes first.
// Destruction runs backwards, so state_ goes before credentials_ and app_, and HOME is restored
// before dir_ ends.
class WineCommands : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = build_app_state(state_paths_in(dir_ / "state"), testing::test_endpoints(dir_.path()), HttpClient(), credentials_);
        // The folders come first, since an ofstream creates no parent folders. The marker lies
        // beside the prefix, not in it, so removing the prefix alone would leave it behind.
        fs::create_directories(prefix_ / "drive_c" / "windows");
        std::ofstream(prefix_ / "drive_c" / "windows" / "system.reg") << "x";
        std::ofstream(base_ / "prefix.ok") << "ok";
    }
    testing::Answer call(const std::string& name) { return testing::call_command(*state_, app_, name); }

    testing::TempDir dir_{"vy_wine"};
    ScopedHome home_{dir_.path().c_str()};
    fs::path base_ = dir_ / "Library" / "Application Support" / "Vy Cindrel" / "wine";
    fs::path prefix_ = base_ / "prefix";
    testing::RecordingApp app_;
    testing::MemoryCredentialStore credentials_;
    std::unique_ptr<AppState> state_;
};

}  // namespace

TEST(WineBaseDir, FromHomeOrNone) {
    {
        ScopedHome home("/home/player");
        EXPECT_EQ(wine_base_dir(), fs::path("/home/player/Library/Application Support/Vy Cindrel/wine"));
    }
    ScopedHome none(nullptr);
    EXPECT_EQ(wine_base_dir(), fs::path());  // never relative to the working folder
    // Made while none is still alive, so it saves "unset" as the old state; the reverse order of
    // destruction then brings back the original HOME.
    ScopedHome relative("rel");
    EXPECT_EQ(wine_base_dir(), fs::path());
}

TEST_F(WineCommands, StatusIsTheWindowsOneOnEveryCall) {
    // Compared as text, so field order counts too. prefix_ok is false although SetUp laid out a
    // prefix and its marker.
    const std::string expected = R"({"supported":false,"ready":true,"rosetta_needed":false,"rosetta_ok":false,)"
                                 R"("runtime_ok":false,"prefix_ok":false,"version":"","dir":""})";
    for (int i = 0; i < 2; ++i) {
        const auto a = call("env_status");
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.json, expected);
    }
}

TEST_F(WineCommands, PrepareAnswersNullAndSendsNothing) {
    const auto a = call("env_prepare");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_TRUE(app_.events.empty());
    EXPECT_TRUE(fs::exists(prefix_));

    // Sent directly, which also shows that app_ does record events and that the empty list above
    // means something.
    emit_env_progress(app_, EnvProgress{"download", 5, 10, "x"});
    ASSERT_EQ(app_.events.size(), 1u);
    EXPECT_EQ(app_.events[0].first, "env:progress");
    EXPECT_EQ(app_.events[0].second, R"({"step":"download","processed":5,"total":10,"message":"x"})");
}

TEST_F(WineCommands, ResetRemovesPrefixAndMarkerAndSucceedsWhenNothingIsLeft) {
    // The first round removes what SetUp made; the second finds nothing and must still answer
    // null.
    for (int i = 0; i < 2; ++i) {
        const auto a = call("env_reset");
        EXPECT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, "null");
        EXPECT_FALSE(fs::exists(prefix_));
        EXPECT_FALSE(fs::exists(base_ / "prefix.ok"));
    }
    EXPECT_TRUE(fs::exists(base_));
}

TEST_F(WineCommands, ResetFailureNamesTheSystemError) {
    // With a plain file in the base folder's place, the path to the prefix fails with "Not a
    // directory" and not with "not found", which reset counts as success.
    fs::remove_all(base_);
    std::ofstream(base_) << "a file where the base folder belongs";
    EXPECT_EQ(testing::rejection_text(call("env_reset")), "не удалось удалить префикс: Not a directory (os error 20)");
    // The lock is given back on the failing road too.
    EXPECT_TRUE(state_->env_lock.try_acquire());
    state_->env_lock.release();
}

TEST_F(WineCommands, HeldLockRefusesAtOnceAndTouchesNothing) {
    ASSERT_TRUE(state_->env_lock.try_acquire());
    EXPECT_EQ(testing::rejection_text(call("env_reset")), refusal);
    EXPECT_EQ(testing::rejection_text(call("env_prepare")), refusal);
    EXPECT_TRUE(fs::exists(prefix_ / "drive_c" / "windows" / "system.reg"));
    EXPECT_TRUE(fs::exists(base_ / "prefix.ok"));
    state_->env_lock.release();
    // Given back after each command, refusals and successes alike.
    EXPECT_TRUE(call("env_prepare").ok);
    // Succeeds only if env_prepare gave the lock back; the try_acquire below asks the same of this
    // reset.
    EXPECT_TRUE(call("env_reset").ok);
    EXPECT_TRUE(state_->env_lock.try_acquire());
    state_->env_lock.release();
}

}  // namespace vy
