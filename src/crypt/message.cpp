#include "crypt/message.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "common/abandoned.h"
#include "crypt/owned.h"
#include "platform/thread_exit.h"

namespace gridkey::crypt {
namespace {

constexpr std::size_t kAesKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;
constexpr int kMaxModulusBits = 4096;
constexpr int kExponentBitLimit = 33;  // the exponent must stay below 2^33

// Pulls the newest entry off this thread's error queue and empties it, so a
// failure never leaves stale entries for the next request on the thread.
std::string openssl_error() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const std::string& message) { abandon(message + ": " + openssl_error()); }

// Keeps the one-time AES key out of freed memory.
struct AesKey {
    Bytes bytes;
    ~AesKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Applies the fixed OAEP parameters; the label is left empty by default.
bool set_oaep(EVP_PKEY_CTX* ctx) {
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0;
}

Owned<BIGNUM> rsa_number(const EVP_PKEY* key, const char* name) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) <= 0) return nullptr;
    return Owned<BIGNUM>(value);
}

// Setting up a decoder costs several times the RSA public-key operation
// itself, so each thread keeps one for DER SubjectPublicKeyInfo RSA keys.
class SpkiDecoder {
public:
    SpkiDecoder()
        : ctx_(OSSL_DECODER_CTX_new_for_pkey(&decoded_, "DER", "SubjectPublicKeyInfo", "RSA", EVP_PKEY_PUBLIC_KEY,
                                             nullptr, nullptr)) {}
    ~SpkiDecoder() {
        OSSL_DECODER_CTX_free(ctx_);
        EVP_PKEY_free(decoded_);
    }
    SpkiDecoder(const SpkiDecoder&) = delete;
    SpkiDecoder& operator=(const SpkiDecoder&) = delete;

    // The key, or nullptr when the DER is not exactly one RSA key.
    Owned<EVP_PKEY> decode(const unsigned char* der, std::size_t length) {
        EVP_PKEY_free(decoded_);
        decoded_ = nullptr;
        if (ctx_ == nullptr || OSSL_DECODER_from_data(ctx_, &der, &length) <= 0) return nullptr;
        Owned<EVP_PKEY> key(decoded_);
        decoded_ = nullptr;
        if (length != 0) return nullptr;  // trailing bytes
        return key;
    }

private:
    EVP_PKEY* decoded_ = nullptr;  // where the decoder context writes its result
    OSSL_DECODER_CTX* ctx_;
};

[[noreturn]] void refuse(const std::string& why) {
    ERR_clear_error();
    abandon("failed to parse PEM: " + why);
}

// SEQUENCE { SEQUENCE { rsaEncryption ... } ... } filling the whole input.
// The decoder alone would also take a bare PKCS#1 key here.
bool is_rsa_spki_frame(const unsigned char* der, std::size_t length) {
    static constexpr unsigned char kRsaEncryptionOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    const unsigned char* p = der;
    long content = 0;
    int tag = 0, cls = 0;
    if (length > LONG_MAX) return false;
    if (ASN1_get_object(&p, &content, &tag, &cls, static_cast<long>(length)) != V_ASN1_CONSTRUCTED ||
        tag != V_ASN1_SEQUENCE || cls != V_ASN1_UNIVERSAL || p + content != der + length)
        return false;
    const unsigned char* outer_end = p + content;
    if (ASN1_get_object(&p, &content, &tag, &cls, outer_end - p) != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
        cls != V_ASN1_UNIVERSAL || content < static_cast<long>(sizeof kRsaEncryptionOid))
        return false;
    return std::memcmp(p, kRsaEncryptionOid, sizeof kRsaEncryptionOid) == 0;
}

Owned<EVP_PKEY> decode_rsa_spki(const unsigned char* der, std::size_t length) {
    if (!is_rsa_spki_frame(der, length)) refuse("not an rsaEncryption SubjectPublicKeyInfo");
    // Released through platform::at_thread_exit (it says why not a
    // thread_local object).
    thread_local SpkiDecoder* decoder = nullptr;
    if (decoder == nullptr) {
        decoder = new SpkiDecoder;
        platform::at_thread_exit([](void* object) { delete static_cast<SpkiDecoder*>(object); }, decoder);
    }
    Owned<EVP_PKEY> key = decoder->decode(der, length);
    if (!key) fail("failed to parse PEM");
    return key;
}

// The caller's key only counts when it is what a browser would send: a
// "PUBLIC KEY" block holding an rsaEncryption SubjectPublicKeyInfo, with
// modulus and exponent sane enough that nobody can make us do huge or
// degenerate work.
Owned<EVP_PKEY> read_public_key(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) refuse("text too long");
    Owned<BIO> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) fail("failed to parse PEM");

    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long der_length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &der, &der_length) <= 0) fail("failed to parse PEM");
    const std::string label = name;
    const bool has_headers = header[0] != '\0';
    OPENSSL_free(name);
    OPENSSL_free(header);
    const std::unique_ptr<unsigned char, void (*)(void*)> der_owner(der, [](void* p) { OPENSSL_free(p); });
    if (label != "PUBLIC KEY") refuse("label is not PUBLIC KEY");
    if (has_headers) refuse("unexpected PEM headers");

    Owned<EVP_PKEY> key = decode_rsa_spki(der, static_cast<std::size_t>(der_length));
    // RSA-PSS keys have their own base id, so only rsaEncryption passes.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) refuse("not an rsaEncryption key");

    const auto modulus = rsa_number(key.get(), OSSL_PKEY_PARAM_RSA_N);
    const auto exponent = rsa_number(key.get(), OSSL_PKEY_PARAM_RSA_E);
    if (!modulus || !exponent) fail("failed to parse PEM");
    if (BN_num_bits(modulus.get()) > kMaxModulusBits) refuse("modulus longer than 4096 bits");
    if (!BN_is_odd(modulus.get()) || BN_is_negative(modulus.get())) refuse("modulus is even or negative");
    if (BN_num_bits(exponent.get()) > kExponentBitLimit) refuse("exponent not below 2^33");
    if (BN_is_negative(exponent.get()) || BN_is_zero(exponent.get()) || BN_is_one(exponent.get()))
        refuse("exponent below 2");
    if (!BN_is_odd(exponent.get())) refuse("exponent is even");
    if (BN_cmp(exponent.get(), modulus.get()) >= 0) refuse("exponent not below the modulus");
    return key;
}

Bytes aes_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
              std::span<const std::uint8_t> input, const char* what) {
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_cbc(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) <= 0)
        fail(what);
    if (input.size() > static_cast<std::size_t>(INT32_MAX) - 32) abandon(std::string(what) + ": text too long");
    Bytes output(input.size() + 16);
    int written = 0;
    int final_written = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) <= 0 ||
        EVP_CipherFinal_ex(ctx.get(), output.data() + written, &final_written) <= 0)
        fail(what);
    output.resize(static_cast<std::size_t>(written + final_written));
    return output;
}

}  // namespace

SealedMessage seal_message(std::string_view public_key_text, std::span<const std::uint8_t> text) {
    AesKey aes{Bytes(kAesKeyBytes)};
    SealedMessage sealed;
    sealed.iv.resize(kIvBytes);
    if (RAND_bytes(aes.bytes.data(), kAesKeyBytes) <= 0 || RAND_bytes(sealed.iv.data(), kIvBytes) <= 0)
        fail("Err: random source");
    sealed.message = aes_cbc(true, aes.bytes, sealed.iv, text, "Err: message encryption");

    const auto recipient = read_public_key(public_key_text);
    const Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(recipient.get(), nullptr));
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !set_oaep(ctx.get()) ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, aes.bytes.data(), aes.bytes.size()) <= 0)
        fail("failed to encrypt");
    sealed.key.resize(length);
    if (EVP_PKEY_encrypt(ctx.get(), sealed.key.data(), &length, aes.bytes.data(), aes.bytes.size()) <= 0)
        fail("failed to encrypt");
    sealed.key.resize(length);
    return sealed;
}

Bytes open_message(EVP_PKEY* private_key, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                   std::span<const std::uint8_t> message) {
    // OpenSSL would also take a shorter input as a number with leading zeros;
    // the scheme wants exactly one modulus length.
    if (key.size() != static_cast<std::size_t>(EVP_PKEY_get_size(private_key)))
        abandon("failed to decrypt: key bytes are not one modulus long");
    const Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(private_key, nullptr));
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 || !set_oaep(ctx.get()) ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &length, key.data(), key.size()) <= 0)
        fail("failed to decrypt");
    AesKey aes{Bytes(length)};
    if (EVP_PKEY_decrypt(ctx.get(), aes.bytes.data(), &length, key.data(), key.size()) <= 0)
        fail("failed to decrypt");
    aes.bytes.resize(length);

    // AES would take 16- or 24-byte keys too; only AES-256 is the scheme.
    if (aes.bytes.size() != kAesKeyBytes) abandon("Err: message decryption: AES key is not 32 bytes");
    if (iv.size() != kIvBytes) abandon("Err: message decryption: IV is not 16 bytes");
    return aes_cbc(false, aes.bytes, iv, message, "Err: message decryption");
}

}  // namespace gridkey::crypt
