#include "src/identity/device_status.h"

#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vy {
namespace {

using testing::Reply;

TEST(DeviceStatus, SignedOutIsLocalOnly) {
    testing::SiteState s;
    auto answer = s.call("device_status");
    EXPECT_EQ(answer.json,
              R"({"class":"soft","platform":"","bound":false,"hw_class":null,"ek_vendor":null,"session_kept":null})");
    EXPECT_EQ(s.site.request_count(), 0u);
}

TEST(DeviceStatus, UnboundSessionAsksNothing) {
    testing::SiteState s;
    s.site.issue_unbound_sessions(true);
    ASSERT_FALSE(s.sign_in().empty());
    const std::size_t before = s.site.request_count();
    EXPECT_EQ(
        s.call("device_status").json,
        R"({"class":"soft","platform":"","bound":false,"hw_class":null,"ek_vendor":null,"session_kept":"keyring"})");
    EXPECT_EQ(s.site.request_count(), before);
}

TEST(DeviceStatus, SiteRecordAndItsFailures) {
    const struct {
        std::string name;
        std::optional<std::string> record;
        std::optional<Reply> scripted;
        std::string answer;
    } cases[] = {
        {"attested", R"({"key_class":"tpm","hw_class":"tpm-2","ek_vendor":"IFX","attested_at":"2026-01-01"})",
         std::nullopt,
         R"({"class":"soft","platform":"","bound":true,"hw_class":"tpm-2","ek_vendor":"IFX","session_kept":"keyring"})"},
        {"no attestation time", R"({"key_class":"tpm","hw_class":"tpm-2","ek_vendor":"IFX"})", std::nullopt,
         R"({"class":"soft","platform":"","bound":true,"hw_class":null,"ek_vendor":"IFX","session_kept":"keyring"})"},
        {"unknown device", std::nullopt, std::nullopt,
         R"({"class":"soft","platform":"","bound":true,"hw_class":null,"ek_vendor":null,"session_kept":"keyring"})"},
        {"not json", std::nullopt, Reply::text(200, "<html>"),
         R"({"class":"soft","platform":"","bound":true,"hw_class":null,"ek_vendor":null,"session_kept":"keyring"})"},
    };
    for (const auto& c : cases) {
        testing::SiteState s;
        s.sign_in();
        if (c.record) s.site.set_device_record(*c.record);
        if (c.scripted) s.site.script("/device", *c.scripted);
        auto answer = s.call("device_status");
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.json, c.answer) << c.name;
        EXPECT_EQ(s.site.requests("/device").size(), 1u) << c.name;
    }
}

TEST(DeviceStatus, NoAccessTokenMeansNoDeviceRequest) {
    testing::SiteState s;
    s.sign_in();
    s.site.script("/session/refresh", Reply::json(503, R"({"ok":false})"));
    EXPECT_EQ(
        s.call("device_status").json,
        R"({"class":"soft","platform":"","bound":true,"hw_class":null,"ek_vendor":null,"session_kept":"keyring"})");
    EXPECT_TRUE(s.site.requests("/device").empty());
}

TEST(DeviceStatus, UnusableKeyStoreIsTheOnlyFailure) {
    testing::SiteState s;
    std::filesystem::create_directories(s.dir.path());
    { std::ofstream(s.dir / "blocked") << "x"; }
    s.build(s.dir / "blocked");
    auto answer = s.call("device_status");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(testing::rejection_text(answer).starts_with("хранилище ключей")) << answer.json;
}

}  // namespace
}  // namespace vy
