// The service's RSA key pair, made once per process, and its public key text.
// Safe from any thread; failures are reported by null or empty results.
#pragma once

#include <string>

#include <openssl/evp.h>

#include "crypt/owned.h"

namespace gridkey::crypt {

using PkeyPtr = Owned<EVP_PKEY>;

// A further owner of `key` (OpenSSL keys are reference counted and may be
// used from several threads for private-key operations).
PkeyPtr share_key(EVP_PKEY* key);

// A fresh RSA-2048 key pair with exponent 65537 from the OS-seeded generator.
// Returns null when generation fails.
PkeyPtr generate_service_key();

// The PEM "PUBLIC KEY" text of `key` with CR LF line endings (460 bytes for a
// 2048-bit key). Returns an empty string when it cannot be written.
std::string public_key_text(EVP_PKEY* key);

}  // namespace gridkey::crypt
