/*
 * Runs the TPM activation in a child process and carries its answer back through files. On the
 * launcher's side, activate_elevated_with writes the blob into a fresh exchange folder, starts the
 * program with the switch and two paths, waits, and turns the output file and exit code into a
 * secret or an error. On the child's side, attest_activate_main reads the blob, has the TPM unwrap
 * it, and writes one line of text that read_activation_answer understands. The two sides share
 * only that text form, the switch and the exit code, so a change to one must be matched in the
 * other.
 */
#include "src/identity/key_activation.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/game_process.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "records/hex.h"
#include "records/unicode_text.h"
#include "src/core/own_temporaries.h"
#include "src/core/state_paths.h"
#include "src/identity/device.h"

#include <openssl/crypto.h>

#include <chrono>
#include <system_error>
#include <variant>

namespace vy {
namespace {

// The activation's blob and answer each hold some hundred bytes.
constexpr std::uint64_t exchange_file_limit = 64 * 1024;

// Gives the digit's value from 0 to 15, or -1 for other characters, so a caller must check the
// sign before it calculates with the result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The process id and the clock in nanoseconds make the name differ between processes and between
// calls: process 4242 gets the prefix followed by "4242-" and the time. A clock set before 1970
// counts as 0, which keeps a second minus sign out of the name.
std::filesystem::path exchange_folder() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return temp / (std::string(exchange_folder_prefix) + std::to_string(platform::current_process_id()) + "-" +
                   std::to_string(ns < 0 ? 0 : ns));
}

// The launcher's own configuration folder, where its keys lie.
platform::KeyStoreLocation own_key_location() {
    return platform::KeyStoreLocation{resolve_state_paths().config_path.parent_path()};
}

}  // namespace

Result<std::string> decode_hex(std::string_view text) {
    std::string out;
    // The bound i + 1 < size keeps text[i + 1] inside the text: "4f2" gives one byte, 4 * 16 + 15
    // = 79, and the "2" is never looked at. Empty text gives an empty string.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return Error("invalid digit found in string");
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

Result<std::string> activate_attestation_key(const platform::KeyStoreLocation& location, std::string_view blob) {
    // Held until the return, because the write of the property and the read after it form one
    // exchange with the key; another holder of this lock cannot come between them.
    std::lock_guard guard(tpm_lock());
    auto provider = open_key_storage(KeyStorageKind::tpm, location);
    if (!provider) return std::move(provider).error();
    auto key = open_named_key(**provider, attestation_key_name);
    if (!key || !*key) return Error("AK не найден");
    // The blob goes in and the secret comes out under the same property name and on the same open
    // key, so the set must succeed before the read below means anything.
    if (auto r = (*key)->set_property("PCP_TPM12_IDACTIVATION", blob); !r) {
        return Error("активация: " + r.error().display(), r.error());
    }
    auto secret = key_property(**key, "PCP_TPM12_IDACTIVATION");
    if (!secret)
        return Error("активация (секрет): " +
                     platform::keystore_error_text(static_cast<std::uint32_t>(platform::KeyStoreStatus::not_supported),
                                                   "The secret could not be read"));
    return std::move(*secret);
}

std::optional<int> attest_activate_main(const std::vector<std::string>& args,
                                        const platform::KeyStoreLocation& location) {
    if (args.size() < 2 || args[1] != attest_activate_switch) return std::nullopt;
    // The program, the switch and two file names make four arguments. With fewer there is no
    // output path to write an answer to, so only the exit code tells of it.
    if (args.size() < 4) return 2;
    std::string outcome;
    // Stays 1 through both failure branches and becomes 0 only once the secret has been turned
    // into the "OK " line.
    int code = 1;
    if (auto blob = platform::read_regular_file(args[2], exchange_file_limit); !blob) {
        outcome = "ERR " + blob.error().display();
    } else if (auto secret = activate_attestation_key(location, *blob); !secret) {
        outcome = "ERR " + secret.error().display();
    } else {
        outcome = "OK " + to_hex(*secret);
        // The hexadecimal copy in the outcome still has to be written, so it is wiped separately
        // after the write.
        OPENSSL_cleanse(secret->data(), secret->size());
        code = 0;
    }
    // "OK " and the secret: for the launcher's eyes only.
    (void)platform::write_file(args[3], outcome, platform::FileAccess::owner_only);
    OPENSSL_cleanse(outcome.data(), outcome.size());
    return code;
}

// The switch is tested here too, so an ordinary start returns before the key folder is resolved.
std::optional<int> attest_activate_main(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1] != attest_activate_switch) return std::nullopt;
    return attest_activate_main(args, own_key_location());
}

// The text is judged before the exit code: a child that wrote "ERR " also ends with 1, and testing
// the code first would replace its own error with the message about a cancelled confirmation. The
// last error is left for exit code 0 without a recognised answer.
Result<std::string> read_activation_answer(const std::optional<std::string>& out_text, int exit_code) {
    const std::string_view text = out_text ? std::string_view(*out_text) : std::string_view();
    if (text.starts_with("OK ")) return decode_hex(text.substr(3));
    if (text.starts_with("ERR ")) return Error(std::string(text.substr(4)));
    if (exit_code != 0) return Error("подтверждение отменено (окно Windows «Разрешить изменения» закрыто)");
    return Error("подтверждение не завершилось");
}

Result<std::string> activate_elevated_with(const std::filesystem::path& program, std::string_view blob) {
    const std::filesystem::path folder = exchange_folder();
    // A folder of our own, made fresh and owner-only: one that is already there (the temporary folder
    // is shared) is never used.
    if (auto made = platform::create_folder_tree(folder.parent_path()); !made) return std::move(made).error();
    if (auto made = platform::create_new_folder(folder, platform::FolderAccess::owner_only); !made)
        return std::move(made).error();
    const auto in = folder / "in.bin";
    const auto out = folder / "out.txt";
    // The steps run inside a lambda so that each early return still reaches the removal of the
    // folder below.
    Result<std::string> result = [&]() -> Result<std::string> {
        if (auto w = platform::write_file(in, blob); !w) return std::move(w).error();
        platform::ChildStart start;
        start.program = program;
        start.args = {std::string(attest_activate_switch), in.string(), out.string()};
        start.no_window = true;
        auto started = platform::start_child(start);
        if (auto* failure = std::get_if<platform::StartFailure>(&started)) return Error(failure->text);
        auto waited = std::get<platform::Child>(started).wait();
        if (auto* failure = std::get_if<platform::StartFailure>(&waited)) return Error(failure->text);
        std::optional<std::string> text;
        // An output file that cannot be read or is not UTF-8 leaves the text empty, and the exit
        // code then decides which error is given.
        if (auto bytes = platform::read_regular_file(out, exchange_file_limit); bytes && text::is_valid_utf8(*bytes))
            text = std::move(*bytes);
        auto answer = read_activation_answer(text, std::get<int>(waited));
        if (text) OPENSSL_cleanse(text->data(), text->size());
        return answer;
    }();
    std::error_code ec;
    // A failed removal goes into the error code and does not change the result already obtained.
    std::filesystem::remove_all(folder, ec);
    return result;
}

Result<std::string> activate_elevated(std::string_view blob) {
    auto program = platform::current_executable_path();
    if (!program) return std::move(program).error();
    return activate_elevated_with(*program, blob);
}

}  // namespace vy
