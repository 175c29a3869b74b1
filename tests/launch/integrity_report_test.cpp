/*
 * Checks the text of the integrity report: a draft is made from the access token, the session, the
 * manifest and the files hashed at launch, then the nonce is added to form the final text. Drafts
 * that lack a usable token, device or version must be refused with their reason.
 */
#include "src/launch/integrity_report.h"

#include "manifest/hashing.h"
#include "tests/fixtures/device_signature.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

// Only the encoded claims before the dot vary; the part after it is a fixed filler.
std::string session_naming(const std::string& claims) { return testing::b64url_encode(claims) + ".0011"; }

TEST(IntegrityReport, TheTextNamesTheDeviceTheNonceTheVersionAndEveryFileRead) {
    const std::string exe = sha256_hex(std::string("exe")), data = sha256_hex(std::string("data"));
    Manifest manifest;
    manifest.version = "2.4.0";
    LaunchCheck check;
    check.ok = true;
    // A path holding a line feed could pass for another line of the text: it is left out.
    check.hashed = {{"system/Vy.exe", 3, exe}, {"data/a\nb.txt", 4, data}, {"data/x y.dat", 4, data}};

    const auto draft = integrity_report_draft("at-1", session_naming(R"({"sid":"s1","did":"dev-7"})"), manifest, check);
    ASSERT_TRUE(draft) << draft.error().display();
    // One line each for the title, device, nonce and version, then hash, size and path for each
    // file. The path comes last, so the space in "data/x y.dat" cannot shift another field, and no
    // line feed ends the text.
    EXPECT_EQ(integrity_report_text(*draft, "n-42"), "vellmora-integrity-report\ndev-7\nn-42\n2.4.0\n" + exe +
                                                         " 3 system/Vy.exe\n" + data + " 4 data/x y.dat");

    struct Case {
        const char* what;
        std::optional<std::string> token, session;
        std::string version;
        std::string why;
    };
    const std::vector<Case> refused = {
        {"signed out", std::nullopt, std::nullopt, "2.4.0", "нет входа в лаунчер"},
        {"empty token", "", session_naming(R"({"did":"dev-7"})"), "2.4.0", "нет входа в лаунчер"},
        {"session without a device", "at-1", session_naming(R"({"sid":"s1"})"), "2.4.0", "вход не привязан к ПК"},
        {"no session at all", "at-1", std::nullopt, "2.4.0", "вход не привязан к ПК"},
        {"device id over two lines", "at-1", session_naming(R"({"did":"dev\n7"})"), "2.4.0", "вход не привязан к ПК"},
        {"version over two lines", "at-1", session_naming(R"({"did":"dev-7"})"), "2.4\n0",
         "версия манифеста не годится для отчёта"},
    };
    for (const Case& c : refused) {
        // The manifest is shared by the cases, so each one sets its own version before the draft.
        manifest.version = c.version;
        const auto none = integrity_report_draft(c.token, c.session, manifest, check);
        ASSERT_FALSE(none) << c.what;
        EXPECT_EQ(none.error().display(), c.why) << c.what;
    }
}

}  // namespace
}  // namespace vy
