#include "src/identity/device.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "src/core/base64url.h"
#include "tests/fixtures/device_signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;

class DeviceKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vy_device_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        location_.soft_key_folder = root_ / "uk.tarnwick.vylauncher";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path key_file() const { return location_.soft_key_folder / "Vellmora Launcher Device v1.pem"; }
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(location_.soft_key_folder)) names.push_back(e.path().filename());
        return names;
    }
    // A fault on one operation of the key file only.
    static platform::FileFaultHook fail(platform::FileOp op, int code) {
        return [op, code](platform::FileOp o, const fs::path&) { return o == op ? code : 0; };
    }

    fs::path root_;
    platform::KeyStoreLocation location_;
};

bool is_base64url(const std::string& s) {
    return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

// Checks an r || s signature over SHA-256 of `text` against the point (x, y) with OpenSSL itself.
bool verifies(const DeviceInfo& info, std::string_view text, const std::string& signature) {
    return testing::verify_device_signature(info.x, info.y, text, signature);
}

std::string blob(std::initializer_list<std::uint32_t> header, std::string_view tail) {
    std::string b;
    for (std::uint32_t v : header) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return b + std::string(tail);
}

}  // namespace

TEST_F(DeviceKeyTest, CreatesOneSoftwareKeyAndKeepsUsingIt) {
    auto first = device_info(location_);
    ASSERT_TRUE(first.ok()) << first.error().display();
    EXPECT_EQ(first->key_class, "soft");
    EXPECT_EQ(first->ek_hash, std::nullopt);
    EXPECT_EQ(first->platform, "");
    for (const auto* c : {&first->x, &first->y}) {
        EXPECT_EQ(c->size(), 43u);
        EXPECT_TRUE(is_base64url(*c)) << *c;
    }
    EXPECT_EQ(device_info_json(*first),
              R"({"class":"soft","x":")" + first->x + R"(","y":")" + first->y + R"(","ek_hash":null,"platform":""})");

    // The key is an owner-only file, alone in the folder (no temporary file left).
    struct stat st {};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"Vellmora Launcher Device v1.pem"});
    const std::string pem = *platform::read_file(key_file());

    auto second = device_info(location_);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->x, first->x);
    EXPECT_EQ(second->y, first->y);
    EXPECT_EQ(*platform::read_file(key_file()), pem);
}

TEST_F(DeviceKeyTest, SignaturesVerifyAgainstThePublishedPoint) {
    auto info = device_info(location_);
    ASSERT_TRUE(info.ok());
    for (std::string_view text : {std::string_view("vellmora-session-refresh\nabc\n1700000000"), std::string_view(""),
                                  std::string_view("пропуск")}) {
        auto signature = device_sign(location_, text);
        ASSERT_TRUE(signature.ok()) << signature.error().display();
        EXPECT_EQ(signature->size(), 86u);
        EXPECT_TRUE(is_base64url(*signature));
        EXPECT_TRUE(verifies(*info, text, *signature)) << text;
        EXPECT_FALSE(verifies(*info, std::string(text) + "x", *signature));
    }
}

TEST_F(DeviceKeyTest, AFailureToReadTheKeyNeverReplacesIt) {
    auto info = device_info(location_);
    ASSERT_TRUE(info.ok());
    const std::string pem = *platform::read_file(key_file());

    const std::pair<int, std::string> faults[] = {
        {EIO, "хранилище ключей Soft: Input/output error (0x80070005)"},
        {EACCES, "хранилище ключей Soft: " + key_file().string() + ": нет прав доступа / no permission (0x8007000D)"},
    };
    for (const auto& [code, text] : faults) {
        platform::ScopedFileFault fault(fail(platform::FileOp::read, code));
        EXPECT_EQ(device_info(location_).error().display(), text);
        EXPECT_EQ(device_sign(location_, "t").error().display(), text);
    }
    EXPECT_EQ(*platform::read_file(key_file()), pem);
    EXPECT_EQ(device_info(location_)->x, info->x);

    // A damaged key file is reported, and left for the player or support to look at.
    ASSERT_TRUE(platform::write_file(key_file(), "-----BEGIN PRIVATE KEY-----\nAAAA\n").ok());
    EXPECT_EQ(device_info(location_).error().display(), "хранилище ключей Soft: The key file is damaged (0xA0C20002)");
    EXPECT_EQ(*platform::read_file(key_file()), "-----BEGIN PRIVATE KEY-----\nAAAA\n");
}

TEST_F(DeviceKeyTest, FailedCreationReportsTheSoftwareAttemptAndLeavesNothing) {
    const std::pair<platform::FileOp, std::string> faults[] = {
        {platform::FileOp::create_dirs, "сохранение ключа: No space left on device (0x8007001C)"},
        {platform::FileOp::create, "сохранение ключа: No space left on device (0x8007001C)"},
        {platform::FileOp::write, "сохранение ключа: No space left on device (0x8007001C)"},
        {platform::FileOp::rename, "сохранение ключа: No space left on device (0x8007001C)"},
    };
    for (const auto& [op, text] : faults) {
        platform::ScopedFileFault fault(fail(op, ENOSPC));
        EXPECT_EQ(device_sign(location_, "t").error().display(), text);
        EXPECT_FALSE(fs::exists(key_file()));
        if (fs::exists(location_.soft_key_folder)) { EXPECT_TRUE(folder_entries().empty()); }
    }
    EXPECT_TRUE(device_sign(location_, "t").ok());
}

TEST_F(DeviceKeyTest, ConcurrentFirstCallsCreateOneKey) {
    std::vector<std::string> xs(8);
    std::vector<std::thread> threads;
    for (auto& x : xs) {
        threads.emplace_back([&] {
            auto info = device_info(location_);
            x = info ? info->x : info.error().display();
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& x : xs) EXPECT_EQ(x, xs.front());
    EXPECT_EQ(xs.front().size(), 43u);
}

TEST(DeviceKeyStore, ProviderNamesAndTheAbsentTpm) {
    EXPECT_EQ(display_text(KeyStorageKind::tpm), "Tpm");
    EXPECT_EQ(display_text(KeyStorageKind::soft), "Soft");
    EXPECT_EQ(class_text(KeyStorageKind::tpm), "tpm");
    EXPECT_EQ(class_text(KeyStorageKind::soft), "soft");
    EXPECT_EQ(open_key_storage(KeyStorageKind::tpm, {}).error().display(),
              "хранилище ключей Tpm: No TPM is available (0xA0C20001)");
}

TEST(PublicPointOf, ChecksTheBlobLayout) {
    const std::string x(32, 'X'), y(32, 'Y');
    EXPECT_EQ(public_point_of(std::string(7, '\0')).error().display(), "открытый ключ: короткий блок");
    EXPECT_EQ(public_point_of(blob({0x31534345, 32}, "")).error().display(), "открытый ключ: неожиданная длина 32");
    EXPECT_EQ(public_point_of(blob({0x31534345, 48}, x + y)).error().display(), "открытый ключ: неожиданная длина 48");
    auto point = public_point_of(blob({0, 32}, x + y + "extra"));  // the magic is not checked
    ASSERT_TRUE(point.ok());
    EXPECT_EQ(point->x, x);
    EXPECT_EQ(point->y, y);
}

TEST(EkHashOf, OnlyForAWellFormedRsaBlob) {
    const std::string hash_of_modulus = "9f64a747e1b97f131fabb6b447296c9b6f0201e79fb3c5356e6c77e89b6a806a";
    const std::string modulus("\x01\x02\x03\x04", 4), exponent("\x01\x00\x01", 3);
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"RSA1" + blob({2048, 3, 4, 0, 0}, exponent + modulus), hash_of_modulus},
        {"RSA1" + blob({2048, 0, 4, 0, 0}, modulus + "trailing"), hash_of_modulus},
        {"RSA2" + blob({2048, 3, 4, 0, 0}, exponent + modulus), std::nullopt},
        {"RSA1" + blob({2048, 3, 0, 0, 0}, exponent), std::nullopt},
        {"RSA1" + blob({2048, 3, 5, 0, 0}, exponent + modulus), std::nullopt},
        {"RSA1" + blob({2048, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, modulus), std::nullopt},
        {"RSA1" + blob({2048, 0}, ""), std::nullopt},
        {"RS", std::nullopt},
    };
    for (const auto& [b, hash] : cases) EXPECT_EQ(ek_hash_of(b), hash) << b.size();
}

TEST(PlatformTextOf, Utf16WithoutTrailingNuls) {
    using namespace std::string_literals;
    EXPECT_EQ(platform_text_of("N\0T\0C\0\0\0\0\0"s), "NTC");
    EXPECT_EQ(platform_text_of("A\0B"s), "AB");  // an odd last byte is a unit of its own
    EXPECT_EQ(platform_text_of("\x00\xD8X\0"s), "\uFFFDX");
    EXPECT_EQ(platform_text_of(""), "");
}

TEST(MachineHwid, HashesTheGuidAsItIs) {
    EXPECT_EQ(machine_hwid_of(" AbC-1 "), "f36ddee6f602d294f494569718f28ba7db35bcf505d3c3ab6718aa557ded9b92");
    EXPECT_EQ(machine_hwid_of(std::nullopt), "43ece5ca4bd4def0674b9f8b450afabf471b96ac4a45041fbd66cb3e85ff908a");
    EXPECT_EQ(machine_hwid_of(""), machine_hwid_of(std::nullopt));
    EXPECT_EQ(machine_hwid().size(), 64u);
    EXPECT_EQ(machine_hwid(), machine_hwid());
}

}  // namespace vy
