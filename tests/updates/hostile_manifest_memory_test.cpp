// The memory a hostile reply of the file CDN can make the back end take: the game manifest and the launcher
// release description at the largest size their caps let through, or endless, alone and many at once
// through the dispatcher. Each case prints the growth of the process's peak resident memory it caused; none
// may reach 100 MiB.

#include "src/updates/manifest_fetch.h"
#include "src/updates/self_update.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/peak_memory.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace vy {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::expect_small;
using testing::Reply;
using testing::TestCdn;

const std::string too_large = "ответ сервера больше допустимых";
// What the page is told of a body that broke off, the cap's own text being its hidden cause: the mark.
const std::string broke_off = R"({"mark":"reply_unread"})";

// Any bytes, sent without a declared length until the client stops reading.
Reply endless() { return Reply::text(200, std::string(64 * 1024, ' ')).with_fault(Reply::Fault::flood); }

// `bytes` bytes with their length declared, sent in one piece: the server in this process then holds one copy
// of them per request, and that copy is counted with the back end's.
Reply declared(std::size_t bytes) { return Reply::json(200, std::string(bytes, ' ')).dripping(bytes, 0ms); }

class HostileManifestMemory : public testing::CdnCommandTest {
protected:
    HostileManifestMemory() : CdnCommandTest("vy_hostile_manifest") {}
    void SetUp() override { make_state(); }

    // Asks for `count` update checks at once and waits for every answer.
    std::vector<Answer> check_updates(int count) {
        std::vector<std::future<Answer>> running;
        for (int i = 0; i < count; ++i) {
            running.push_back(std::async(std::launch::async, [this] { return call("check_update"); }));
        }
        std::vector<Answer> answers;
        for (auto& answer : running) answers.push_back(answer.get());
        return answers;
    }
};

TEST_F(HostileManifestMemory, ManifestRepliesStaySmallAloneAndManyAtOnce) {
    const struct {
        std::string name;
        Reply manifest;
        int checks;
        std::string refusal;  // a part of every answer's text, or the mark every answer is
    } cases[] = {
        {"manifest: endless", endless(), 1, broke_off},
        {"manifest: eight endless at once", endless(), 8, broke_off},
        // Within the cap, so it is held whole, and refused only by its signature.
        {"manifest: as large as the cap takes, declared", declared(manifest_body_limit), 1,
         "подпись манифеста недействительна"},
        {"manifest: eight as large as the cap takes, at once", declared(manifest_body_limit), 8,
         "подпись манифеста недействительна"},
    };
    for (const auto& c : cases) {
        cdn_.server().on("GET", TestCdn::manifest_path, c.manifest);
        cdn_.server().on("GET", std::string(TestCdn::manifest_path) + ".sig", Reply::text(200, "AAAA"));
        std::vector<Answer> answers;
        expect_small(c.name, [&] { answers = check_updates(c.checks); });
        for (const Answer& a : answers) {
            EXPECT_FALSE(a.ok) << c.name;
            EXPECT_NE(testing::rejection_text(a).find(c.refusal), std::string::npos) << c.name << ": " << a.json;
        }
    }
    // The endless one ends at the cap, not at a time limit: the cause under the page's text says so.
    cdn_.server().on("GET", TestCdn::manifest_path, endless());
    const Result<Manifest> endless_one = fetch_manifest(*state_);
    ASSERT_FALSE(endless_one);
    EXPECT_NE(endless_one.error().chain().find(too_large + " 16 МиБ"), std::string::npos)
        << endless_one.error().chain();
}

TEST_F(HostileManifestMemory, AnEndlessLauncherReleaseStaysSmall) {
    cdn_.server().on("GET", TestCdn::launcher_json_path, endless());
    Result<std::optional<LauncherRelease>> release = std::optional<LauncherRelease>();
    expect_small("launcher release: endless", [&] { release = check_launcher_release(*state_, 30s); });
    ASSERT_FALSE(release);
    EXPECT_NE(release.error().chain().find(too_large), std::string::npos) << release.error().chain();
}

}  // namespace
}  // namespace vy
