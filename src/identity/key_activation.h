#pragma once
// The activation of the attestation key: the TPM unwraps the site's activation blob for this PC's
// attestation key and endorsement key. The launcher hands the blob to a separate copy of itself started
// with "--attest-activate <in> <out>" and reads the copy's answer ("OK <hex>" or "ERR <text>") from the
// second file; an exchange folder of its own in the temporary folder holds both files and is removed
// afterwards. This system demands no elevation for the TPM, so the copy is started directly.

#include "platform/keystore.h"
#include "records/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::string_view attestation_key_name = "Vellmora Launcher AK v1";
inline constexpr std::string_view attest_activate_switch = "--attest-activate";

// The TPM step, under tpm_lock(): the secret the TPM gave back.
Result<std::string> activate_attestation_key(const platform::KeyStoreLocation& location, std::string_view blob);

// The running launcher's copy activates the blob; blocking, takes no lock.
Result<std::string> activate_elevated(std::string_view blob);
// The same with the given launcher program.
Result<std::string> activate_elevated_with(const std::filesystem::path& program, std::string_view blob);

// The copy's side: nothing when `args` (program first) is not the activation mode, otherwise the exit
// code with which the process ends at once: 0 ("OK "), 1 ("ERR "), 2 (a file name missing).
std::optional<int> attest_activate_main(const std::vector<std::string>& args);
std::optional<int> attest_activate_main(const std::vector<std::string>& args,
                                        const platform::KeyStoreLocation& location);

// Pairs of hexadecimal digits from the start; a last odd character is ignored.
Result<std::string> decode_hex(std::string_view text);

// The answer of the copy as read from its output file, with the exit code of the start.
Result<std::string> read_activation_answer(const std::optional<std::string>& out_text, int exit_code);

}  // namespace vy
