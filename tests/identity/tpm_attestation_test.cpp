/*
 * Exercises the device key, the attestation key and credential activation against a software TPM,
 * and the whole attestation exchange against the test site. The order matters: a device key must
 * be in the TPM before an attestation key is collected, and the collected endorsement key and
 * binding are what a credential is wrapped for, which activation then unwraps to the secret. Tests
 * on the WithTpm fixture get a TPM of their own through TPM2TOOLS_TCTI; others clear that variable
 * to get the behaviour without a TPM. The last ones check texts, hex and exit codes with no TPM at
 * all.
 */
#include "src/identity/tpm_attestation.h"

#include "records/hex.h"
#include "src/core/base64url.h"
#include "src/identity/device.h"
#include "src/core/endpoints.h"
#include "src/identity/key_activation.h"
#include "tests/fixtures/device_signature.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/software_tpm.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vy {
namespace {

using platform::KeyStoreLocation;

// A running software TPM that the key store uses through TPM2TOOLS_TCTI, and a private temporary folder
// (so that a leftover exchange folder would show).
class WithTpm : public ::testing::Test {
protected:
    void SetUp() override {
        tpm_.reset();
        if (auto started = testing::SoftwareTpm::start()) tpm_.emplace(std::move(*started));
        // GTEST_SKIP leaves SetUp, and GoogleTest then does not run the test body. That is why
        // tcti() and the tests may use tpm_ without checking it, and why the environment is set
        // after this line.
        if (!tpm_) GTEST_SKIP() << "swtpm is not installed: the TPM tests need the software TPM";
        env_.set("TPM2TOOLS_TCTI", tpm_->tcti()).set("TMPDIR", tmp_.path().string());
    }
    const std::string& tcti() const { return tpm_->tcti(); }
    // No exchange folder left behind.
    bool no_exchange_folder() const {
        // Looks for the name prefix and not for an empty folder, because other programs started
        // during the test may also put files under TMPDIR.
        for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) {
            if (e.path().filename().string().starts_with("vellmora-attest-")) return false;
        }
        return true;
    }

    // Members are destroyed in reverse order: the TPM stops first, then the environment is
    // restored, and the folders are removed last. Keep the folders declared first, so that they
    // outlast whatever uses them.
    testing::TempDir dir_{"vy_tpm"};
    testing::TempDir tmp_{"vy_tpm_tmp"};
    testing::ScopedEnv env_;
    std::optional<testing::SoftwareTpm> tpm_;
};

TEST_F(WithTpm, DeviceKeyIsMadeInTheTpmAndSigns) {
    const KeyStoreLocation at{dir_.path()};
    auto first = device_info(at);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->key_class, "tpm");
    ASSERT_TRUE(first->ek_hash);
    EXPECT_EQ(first->ek_hash->size(), 64u);
    EXPECT_EQ(first->platform, "TPM-2.0");
    EXPECT_EQ(first->x.size(), 43u);
    // The first call made the key; this one must find it again. Equal values show that the key
    // persists in the folder and is not made anew on each call.
    auto second = device_info(at);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->x, first->x);
    EXPECT_EQ(second->y, first->y);
    EXPECT_EQ(second->ek_hash, first->ek_hash);
    // The suffix shows which kind of key was stored. With a TPM at hand there must be a .tpmkey
    // file and no .pem file beside it.
    EXPECT_TRUE(std::filesystem::exists(dir_ / (std::string(device_key_name) + ".tpmkey")));
    EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string(device_key_name) + ".pem")));

    auto sig = device_sign(at, "vellmora-device-attest\nd\nn\n00");
    ASSERT_TRUE(sig) << sig.error().display();
    EXPECT_EQ(sig->size(), 86u);
    EXPECT_TRUE(testing::verify_device_signature(first->x, first->y, "vellmora-device-attest\nd\nn\n00", *sig));
    // Differs from the signed text in its last character alone, so a signature that left the final
    // line uncovered would be caught here.
    EXPECT_FALSE(testing::verify_device_signature(first->x, first->y, "vellmora-device-attest\nd\nn\n01", *sig));
}

TEST_F(WithTpm, AttestationKeyIsMadeOnceAndActivatesOnlyItsCredential) {
    const KeyStoreLocation at{dir_.path()};
    // Makes the device key in the TPM first. Without a TPM-held device key the collection below
    // would be refused, as the software key test shows.
    ASSERT_TRUE(device_info(at));
    auto collected = collect_attestation(at);
    ASSERT_TRUE(collected) << collected.error().display();
    const auto ak_file = dir_ / (std::string(attestation_key_name) + ".tpmkey");
    const std::string ak_bytes = testing::file_text(ak_file);
    auto again = collect_attestation(at);
    ASSERT_TRUE(again) << again.error().display();
    // Collecting twice must leave the key file byte for byte the same. A new attestation key would
    // no longer match credentials made for the earlier binding.
    EXPECT_EQ(testing::file_contents(ak_file), ak_bytes);
    EXPECT_EQ(again->ek_pub, collected->ek_pub);
    // The software TPM holds no endorsement certificate here. Its absence is an empty value and
    // not a failure of the collection.
    EXPECT_FALSE(collected->ek_cert);

    const auto ek = base64url_decode(collected->ek_pub);
    const auto binding = base64url_decode(collected->ak_binding);
    ASSERT_TRUE(ek && binding);
    EXPECT_TRUE(testing::binding_is_identity_key(*binding));
    const std::string secret = "0123456789abcdef0123456789abcdef";
    // Plays the site's part: the secret is wrapped for this TPM's endorsement key and for the
    // attestation key described by the binding. Activation has to give back the same secret.
    const auto blob = testing::make_activation(tcti(), *ek, *binding, secret);
    ASSERT_TRUE(blob);
    auto activated = activate_attestation_key(at, *blob);
    ASSERT_TRUE(activated) << activated.error().display();
    EXPECT_EQ(*activated, secret);

    // A credential made for another TPM's endorsement key does not unwrap here.
    auto other_tpm = testing::SoftwareTpm::start();
    ASSERT_TRUE(other_tpm);
    std::string foreign;
    {
        // Points the key store at the second TPM for this block alone. The block has to end before
        // the activation below, which must run on the first TPM again.
        testing::ScopedEnv other;
        other.set("TPM2TOOLS_TCTI", other_tpm->tcti());
        testing::TempDir other_dir{"vy_tpm_other"};
        const KeyStoreLocation there{other_dir.path()};
        ASSERT_TRUE(device_info(there));
        auto theirs = collect_attestation(there);
        ASSERT_TRUE(theirs);
        // Combines the other TPM's endorsement key with the first TPM's binding. The endorsement
        // key is then the one thing that does not fit, so the refusal below cannot come from a
        // wrong attestation key.
        foreign = *testing::make_activation(other_tpm->tcti(), *base64url_decode(theirs->ek_pub), *binding, secret);
    }
    auto refused = activate_attestation_key(at, foreign);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().display().starts_with("активация: ")) << refused.error().display();
    auto garbage = activate_attestation_key(at, "not a blob");
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().display().starts_with("активация: "));
}

// swtpm has no resource manager: a session or object left open by one activation stays in the TPM, and a
// few of them fill its session slots for every later one.
TEST_F(WithTpm, TenActivationsInARowAllSucceed) {
    const KeyStoreLocation at{dir_.path()};
    ASSERT_TRUE(device_info(at));
    auto collected = collect_attestation(at);
    ASSERT_TRUE(collected) << collected.error().display();
    const auto ek = base64url_decode(collected->ek_pub);
    const auto binding = base64url_decode(collected->ak_binding);
    ASSERT_TRUE(ek && binding);
    for (int i = 0; i < 10; ++i) {
        // The secret differs from run to run, so a result left over from an earlier activation
        // could not pass the comparison.
        const std::string secret = "secret number " + std::to_string(i) + " of the ten runs";
        const auto blob = testing::make_activation(tcti(), *ek, *binding, secret);
        ASSERT_TRUE(blob) << "run " << i;
        auto activated = activate_attestation_key(at, *blob);
        ASSERT_TRUE(activated) << "run " << i << ": " << activated.error().display();
        EXPECT_EQ(*activated, secret);
        // A refused credential must not leave anything behind either.
        std::string tampered = *blob;
        // Flips the lowest bit of the last byte, which keeps the length and still spoils the
        // credential. Each run thus goes through a success and a refusal, and both must release
        // what they opened.
        tampered.back() = static_cast<char>(tampered.back() ^ 1);
        EXPECT_FALSE(activate_attestation_key(at, tampered)) << "run " << i;
    }
}

TEST_F(WithTpm, SoftwareDeviceKeyCannotBeAttested) {
    const KeyStoreLocation at{dir_.path()};
    {
        testing::ScopedEnv no_tpm;
        // An empty value means no TPM, so the device key is made in software. When the block ends
        // the fixture's TPM is visible again, but the key already in the folder stays a software
        // one.
        no_tpm.set("TPM2TOOLS_TCTI", "");
        auto soft = device_info(at);
        ASSERT_TRUE(soft);
        EXPECT_EQ(soft->key_class, "soft");
    }
    auto info = device_info(at);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->key_class, "soft");
    EXPECT_TRUE(info->ek_hash);  // the TPM's description is reported all the same
    auto collected = collect_attestation(at);
    ASSERT_FALSE(collected);
    EXPECT_EQ(collected.error().display(), "ключ ПК не в TPM — аттестация невозможна");
    // The refusal comes before an attestation key is made, so no file is left that a later
    // activation might pick up.
    EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string(attestation_key_name) + ".tpmkey")));
    // The missing key is reported before the blob matters: "x" is no valid credential, yet the
    // error speaks of the key and not of the activation.
    auto activated = activate_attestation_key(at, "x");
    ASSERT_FALSE(activated);
    EXPECT_EQ(activated.error().display(), "AK не найден");
}

// The whole round against the test site, the activation done by the launcher program in its own mode.
TEST_F(WithTpm, DeviceAttestRoundTrip) {
    // The launcher program runs as a separate process and inherits this variable. Together with
    // the folder given to build below, it makes both processes use the same key files.
    env_.set("APPDATA", dir_.path().string());
    testing::SiteState s;
    s.build(dir_ / app_identifier);
    s.site.enable_attestation(tcti());
    ASSERT_FALSE(s.sign_in().empty());
    // The site gives one game window to a PC whose TPM it has not attested, more once it has.
    const auto window_limit = [&] {
        const auto windows = s.call("game_windows");
        // Gives 0 when the command fails, which matches neither expected limit, so a failed call
        // cannot pass for an answer.
        return windows.ok ? nlohmann::json::parse(windows.json).at("max").get<std::uint64_t>() : 0;
    };
    EXPECT_EQ(window_limit(), 1u);

    // The activation step is handed in as a function. Here it starts the launcher program built
    // with the tests, so the exchange through files and a second process is covered as well.
    const auto activate = [](std::string_view blob) { return activate_elevated_with(VY_LAUNCHER_PROGRAM, blob); };
    auto done = attest_device(*s.state, activate);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(done->hw_class, "tpm");
    EXPECT_EQ(done->ek_vendor, std::optional<std::string>("SWTPM"));
    EXPECT_EQ(s.site.good_attestations(), 1);
    EXPECT_TRUE(no_exchange_folder());
    s.clock->advance(std::chrono::minutes(1));  // past the launcher's minute of the cached limit
    EXPECT_EQ(window_limit(), testing::TestSite::attested_window_limit);

    const auto start = s.site.requests("/device/attest");
    ASSERT_EQ(start.size(), 1u);
    const auto body = nlohmann::json::parse(start[0].body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    // A missing certificate is sent as an explicit null, so the field still counts among the five.
    EXPECT_TRUE(body.at("ek_cert").is_null());
    EXPECT_EQ(keys.size(), 5u);

    // An activation that is not base64url stops before the TPM is asked.
    s.site.script("/device/attest",
                  testing::Reply::json(200, testing::TestSite::ok_envelope(R"({"nonce":"n","activation":"ab+c"})")));
    auto bad = attest_device(*s.state, activate);
    ASSERT_FALSE(bad);
    // The single finish request belongs to the first, successful round. The plus sign in "ab+c" is
    // part of ordinary base64 but not of base64url, so the second round ended before sending
    // another.
    EXPECT_TRUE(s.site.requests("/device/attest/finish").size() == 1u);
}

TEST(DeviceAttest, SessionChecksComeFirst) {
    testing::SiteState s;
    auto signed_out = s.call("device_attest");
    EXPECT_FALSE(signed_out.ok);
    EXPECT_EQ(testing::rejection_text(signed_out), "Сначала войдите в лаунчер");
    EXPECT_EQ(s.site.request_count(), 0u);

    // Makes the site issue sessions without a device binding. Such a session signs the player in
    // but cannot be attested, and the launcher sees this by itself, without a request.
    s.site.issue_unbound_sessions(true);
    ASSERT_FALSE(s.sign_in().empty());
    const std::size_t before = s.site.request_count();
    EXPECT_EQ(testing::rejection_text(s.call("device_attest")), "Войдите в лаунчер заново, чтобы привязать вход к ПК");
    EXPECT_EQ(s.site.request_count(), before);
}

TEST(DeviceAttest, WithoutTpmNothingIsSent) {
    testing::ScopedEnv env;
    // Set before the site state is made, so that signing in already works without a TPM. It
    // succeeds with a software key; the attestation then fails before its first request.
    env.set("TPM2TOOLS_TCTI", "");
    testing::SiteState s;
    ASSERT_FALSE(s.sign_in().empty());
    auto answer = s.call("device_attest");
    EXPECT_EQ(testing::rejection_text(answer), "хранилище ключей Tpm: No TPM is available (0xA0C20001)");
    EXPECT_TRUE(s.site.requests("/device/attest").empty());
}

TEST(AttestText, MessageAndRequestForms) {
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end. The two bytes appear as "00ab", in lowercase hex.
    EXPECT_EQ(attest_message("d-1", "n-2", std::string("\x00\xAB", 2)), "vellmora-device-attest\nd-1\nn-2\n00ab");
    // An empty last field still keeps the line feed before it, so the number of fields in the text
    // does not change.
    EXPECT_EQ(attest_message("d", "n", ""), "vellmora-device-attest\nd\nn\n");
    EXPECT_EQ(attest_request_json({"E", std::nullopt, "B", "V", "P"}),
              R"({"ek_pub":"E","ek_cert":null,"ak_binding":"B","smbios_vendor":"V","smbios_product":"P"})");
    EXPECT_EQ(smbios_text(std::string(150, 'a')), std::string(100, 'a'));
    std::string cyrillic;
    for (int i = 0; i < 120; ++i) cyrillic += "ж";
    // The limit counts characters and not bytes: 120 Cyrillic letters of two bytes each are cut to
    // 100 letters, which is 200 bytes. No letter is split.
    EXPECT_EQ(smbios_text(cyrillic).size(), 200u);
    EXPECT_EQ(smbios_text(std::nullopt), "");
}

TEST(KeyActivation, HexAndAnswers) {
    // An odd last digit is dropped, so "AbC" gives the single byte AB, and both letter cases are
    // read. Empty text is a valid empty result. A sign is refused, although many number parsers
    // would take "+1".
    const struct {
        std::string text;
        std::optional<std::string> bytes;
    } hex[] = {{"", ""}, {"00ff", std::string("\x00\xff", 2)}, {"AbC", "\xab"}, {"0g", std::nullopt}, {"+1", std::nullopt}};
    for (const auto& c : hex) {
        auto r = decode_hex(c.text);
        if (c.bytes) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, *c.bytes) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().display(), "invalid digit found in string");
        }
    }
    // The leading "OK " decides, not the exit code: "OK 0a0" with code 1 still yields 0a. The code
    // matters when there is no answer text, where nonzero is read as a cancelled confirmation and
    // zero as one that did not finish. Lowercase "ok" is not an answer.
    const struct {
        std::optional<std::string> out;
        int exit_code;
        std::string result;  // hex of the secret, or "!" and the error
    } answers[] = {
        {"OK 0a0b", 0, "0a0b"},
        {"OK 0a0", 1, "0a"},
        {"OK ", 0, ""},
        {"ERR AK не найден", 1, "!AK не найден"},
        {"ok 00", 0, "!подтверждение не завершилось"},
        {std::nullopt, 1, "!подтверждение отменено (окно Windows «Разрешить изменения» закрыто)"},
        {std::nullopt, 0, "!подтверждение не завершилось"},
    };
    for (const auto& c : answers) {
        auto r = read_activation_answer(c.out, c.exit_code);
        EXPECT_EQ(r ? to_hex(*r) : "!" + r.error().display(), c.result) << c.out.value_or("(none)");
    }
}

TEST(KeyActivation, ModeOfTheProcessEntry) {
    testing::TempDir dir{"vy_activate"};
    testing::ScopedEnv env;
    env.set("TPM2TOOLS_TCTI", "");
    const KeyStoreLocation at{dir.path()};
    // The mode is recognised by its exact spelling and as the first argument after the program
    // name. Otherwise the result is false and the program can go on with its normal start.
    EXPECT_FALSE(attest_activate_main({"launcher"}, at));
    EXPECT_FALSE(attest_activate_main({"launcher", "--ATTEST-ACTIVATE", "a", "b"}, at));
    EXPECT_FALSE(attest_activate_main({"launcher", "x", "--attest-activate", "a", "b"}, at));
    // The mode is recognised here but the output path is missing. There is nowhere to write an
    // answer, so the exit code 2 is all the caller gets.
    EXPECT_EQ(attest_activate_main({"launcher", "--attest-activate", (dir / "in").string()}, at), 2);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The input cannot be read, but the output file is still written, so the waiting process gets
    // the reason and not just the code 1.
    EXPECT_EQ(attest_activate_main({"launcher", "--attest-activate", (dir / "missing").string(), (dir / "o1").string()}, at), 1);
    const std::string unreadable = testing::file_text(dir / "o1");
    EXPECT_TRUE(unreadable.starts_with("ERR ")) << unreadable;
    EXPECT_NE(unreadable.find("(os error 2)"), std::string::npos) << unreadable;

    { std::ofstream(dir / "in") << "blob"; }
    // The input is readable now, so the failure comes from the next step, the key store. It
    // reaches the caller in the same form: code 1 and a text after "ERR ".
    EXPECT_EQ(attest_activate_main({"launcher", "--attest-activate", (dir / "in").string(), (dir / "o2").string()}, at), 1);
    EXPECT_EQ(testing::file_contents(dir / "o2"), "ERR хранилище ключей Tpm: No TPM is available (0xA0C20001)");
}

TEST(KeyActivation, CopyThatEndsWithoutAnswer) {
    testing::TempDir tmp{"vy_activate_tmp"};
    testing::ScopedEnv env;
    env.set("TMPDIR", tmp.path().string());
    // The program exits with 1 and writes no answer, like a confirmation the user closed;
    // /bin/true below exits with 0 and is equally silent. Both must still remove the exchange
    // folder, as the last check shows.
    auto refused = activate_elevated_with("/bin/false", "blob");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "подтверждение отменено (окно Windows «Разрешить изменения» закрыто)");
    auto silent = activate_elevated_with("/bin/true", "blob");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().display(), "подтверждение не завершилось");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace vy
