#include "crypt/service_key.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace gridkey::crypt {

PkeyPtr share_key(EVP_PKEY* key) {
    if (key == nullptr || EVP_PKEY_up_ref(key) != 1) return nullptr;
    return PkeyPtr(key);
}

PkeyPtr generate_service_key() {
    // EVP_RSA_gen uses two primes and the exponent 65537.
    return PkeyPtr(EVP_RSA_gen(2048));
}

std::string public_key_text(EVP_PKEY* key) {
    const Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0) return {};
    // OpenSSL ends lines with LF alone; the published form uses CR LF.
    std::string text;
    text.reserve(static_cast<std::size_t>(size) + 16);
    for (long i = 0; i < size; ++i) {
        if (data[i] == '\n') text += '\r';
        text += data[i];
    }
    return text;
}

}  // namespace gridkey::crypt
