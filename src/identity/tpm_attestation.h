#pragma once
// The TPM attestation: the launcher shows the site the TPM's endorsement key, an attestation identity key
// (AK) kept in the TPM and the TPM's binding of it; the site answers with a secret only this TPM can
// unwrap for that AK; the launcher returns it signed by the device key, and the site records the PC's
// hardware class.

#include "platform/keystore.h"
#include "records/error.h"
#include "records/site_payloads.h"
#include "src/identity/session_parts.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

struct AttestRequest {
    std::string ek_pub;                  // base64url of the EK public blob
    std::optional<std::string> ek_cert;  // base64url of the DER EK certificate
    std::string ak_binding;              // base64url of the AK's binding
    std::string smbios_vendor;           // at most 100 characters
    std::string smbios_product;          // at most 100 characters
};
// The five keys in order; ek_cert null when absent.
std::string attest_request_json(const AttestRequest& request);

// The BIOS identity as sent: the first 100 characters.
std::string smbios_text(const std::optional<std::string>& value);

// Collects the TPM's data under tpm_lock(), creating the AK on the first run. Blocking.
Result<AttestRequest> collect_attestation(const platform::KeyStoreLocation& location);

// "vellmora-device-attest", the device id, the nonce, the secret in hex.
std::string attest_message(std::string_view did, std::string_view nonce, std::string_view secret);

// The activation step: the blob in, the TPM's secret out.
using ActivateStep = std::function<Result<std::string>(std::string_view blob)>;

Result<AttestDone> attest_device(SessionParts parts, const ActivateStep& activate);

// The command: no arguments; answers AttestDone.
Result<AttestDone> device_attest(SessionParts parts);

}  // namespace vy
