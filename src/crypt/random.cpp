/*
 * Returns `count` bytes from OpenSSL's RAND_bytes, and abandons the request when `count` exceeds
 * INT_MAX or the generator reports failure.
 */
#include "crypt/random.h"

#include <climits>

#include <openssl/rand.h>

#include "common/abandoned.h"

namespace gridkey::crypt {

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // A count of zero skips the generator and returns an empty vector.
    if (count > static_cast<std::size_t>(INT_MAX) ||
        (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)) {
        abandon("the random generator failed");
    }
    return bytes;
}

}  // namespace gridkey::crypt
