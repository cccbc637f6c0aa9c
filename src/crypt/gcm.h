// AES-256-GCM over bytes: a 32-byte key, a 12-byte nonce, associated data and
// a 16-byte tag. Knows no file and no text form; callers derive keys and
// nonces and decode hexadecimal themselves.
//
// Each thread keeps one cipher context, so the functions are safe from any
// thread; a GcmOpener belongs to the thread that made it. Library failures
// abandon the request (common/abandoned.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gridkey::crypt {

inline constexpr std::size_t kGcmKeyBytes = 32;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

using GcmKey = std::array<std::uint8_t, kGcmKeyBytes>;
using GcmNonce = std::array<std::uint8_t, kGcmNonceBytes>;
using GcmTag = std::array<std::uint8_t, kGcmTagBytes>;

// Opens records under one key. The key schedule is set up once, on the first
// record, and only the nonce changes after that: a site list holds thousands
// of records under one key.
class GcmOpener {
public:
    explicit GcmOpener(const GcmKey& key) : key_(key) {}
    ~GcmOpener();
    GcmOpener(const GcmOpener&) = delete;
    GcmOpener& operator=(const GcmOpener&) = delete;

    // Authenticates `ciphertext` and, only when `tag` matches, decrypts it
    // into `plain` (resized to the ciphertext's length). On a mismatch
    // `plain` holds as many zero bytes: no plaintext of an unauthenticated
    // record is ever handed out. A tag of other than 16 bytes never matches.
    // The comparison is OpenSSL's, in constant time.
    bool open(const GcmNonce& nonce, std::span<const std::uint8_t> associated_data,
              std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag, std::string& plain);

private:
    GcmKey key_;
};

struct GcmSealed {
    std::vector<std::uint8_t> ciphertext;  // as long as the plaintext
    GcmTag tag{};
};

GcmSealed gcm_seal(const GcmKey& key, const GcmNonce& nonce, std::span<const std::uint8_t> associated_data,
                   std::span<const std::uint8_t> plaintext);

}  // namespace gridkey::crypt
