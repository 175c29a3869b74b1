#pragma once
// The TPM's standard endorsement key template (RSA 2048, admin policy PolicySecret(endorsement)): the
// provider derives its EK from it, and a verifier rebuilds the EK's public area from the modulus with it.

#include <tss2/tss2_tpm2_types.h>

namespace vy::platform {

TPM2B_PUBLIC endorsement_key_template();

}  // namespace vy::platform
