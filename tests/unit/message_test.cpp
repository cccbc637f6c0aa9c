/*
 * Tests seal_message and open_message, which seal bytes for an RSA public key and open them with
 * the private key. A sealed message carries an RSA-OAEP-wrapped AES key, a 16-byte IV and AES-CBC
 * ciphertext; the helpers build the same parts by hand with OpenSSL, or deliberately wrong ones,
 * so the tests can check exactly which schemes, lengths and keys are accepted. Keys with chosen
 * modulus and exponent are built from raw numbers, so the public-key rules can be reached without
 * a real key pair. The suite makes one 2048-bit service key and one 1024-bit client key for all
 * tests, and failures are compared by the prefix of the Abandoned message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "common/abandoned.h"
#include "crypt/message.h"
#include "crypt/owned.h"

namespace gridkey::crypt {
namespace {

using ::testing::StartsWith;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// BIO_get_mem_data points into the BIO's own buffer, so the text is copied out before the BIO is
// freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string spki_pem(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // Writes the key in the PUBLIC KEY block that seal_message is given in the tests.
    PEM_write_bio_PUBKEY(bio.get(), key);
    return bio_text(bio.get());
}

std::string pem_block(const char* label, const Bytes& der) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // Wraps arbitrary DER under any label, which lets a test pair a right body with a wrong label
    // or the reverse.
    PEM_write_bio(bio.get(), label, "", der.data(), static_cast<long>(der.size()));
    return bio_text(bio.get());
}

Bytes spki_der(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    // i2d_PUBKEY allocates the buffer when the pointer is null, so it is copied into Bytes and
    // then freed.
    const int length = i2d_PUBKEY(key, &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

Bytes pkcs1_der(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    // i2d_PublicKey gives the bare PKCS#1 RSA key, not the SubjectPublicKeyInfo form.
    const int length = i2d_PublicKey(key, &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

// A public key with any modulus and exponent: the key rules are about the
// numbers, so no real key pair is needed to reach them.
Owned<EVP_PKEY> public_key_from(const BIGNUM* n, const BIGNUM* e, const char* type = "RSA") {
    Owned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e);
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
    // The type name chooses the key algorithm, so "RSA-PSS" gives a key with the same numbers
    // under a different algorithm.
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    EXPECT_GT(EVP_PKEY_fromdata_init(ctx.get()), 0);
    EXPECT_GT(EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()), 0);
    return Owned<EVP_PKEY>(key);
}

Owned<BIGNUM> odd_number(int bits) {
    Owned<BIGNUM> n(BN_new());
    // The top bit is forced to one so the number has exactly the given bit length, and the bottom
    // bit so it is odd.
    BN_rand(n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    return n;
}

Owned<BIGNUM> number(const char* decimal) {
    BIGNUM* n = nullptr;
    BN_dec2bn(&n, decimal);
    return Owned<BIGNUM>(n);
}

// RSA encryption of `plain` the way a careless or hostile client might do it.
Bytes rsa_encrypt(EVP_PKEY* key, const Bytes& plain, int padding, const EVP_MD* md = EVP_sha256(),
                  const char* label = nullptr) {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_GT(EVP_PKEY_encrypt_init(ctx.get()), 0);
    EXPECT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding), 0);
    if (padding == RSA_PKCS1_OAEP_PADDING) {
        EXPECT_GT(EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md), 0);
        EXPECT_GT(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md), 0);
        if (label) {
            // set0 takes ownership of the label, so it gets a copy allocated by OpenSSL, which
            // OpenSSL frees later.
            auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(label, strlen(label)));
            EXPECT_GT(EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), copy, static_cast<int>(strlen(label))), 0);
        }
    }
    std::size_t length = 0;
    // The first call with a null output only reports the largest possible length.
    EXPECT_GT(EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plain.data(), plain.size()), 0);
    Bytes out(length);
    EXPECT_GT(EVP_PKEY_encrypt(ctx.get(), out.data(), &length, plain.data(), plain.size()), 0);
    // The second call may write fewer bytes than first reported.
    out.resize(length);
    return out;
}

Bytes aes_cbc_encrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& plain) {
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    EXPECT_GT(EVP_EncryptInit_ex2(ctx.get(), cipher, key.data(), iv.data(), nullptr), 0);
    // CBC padding adds between 1 and 16 bytes, so this size is always enough.
    Bytes out(plain.size() + 16);
    int n = 0, m = 0;
    EXPECT_GT(EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size())), 0);
    EXPECT_GT(EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m), 0);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

// The diagnostic of an abandoned call, or a marker that it went through.
template <typename Call>
std::string abandonment(Call&& call) {
    try {
        call();
    } catch (const Abandoned& abandoned) {
        return abandoned.what();
    }
    // Returned when the call finished without throwing Abandoned.
    return "<went through>";
}

class MessageTest : public ::testing::Test {
protected:
    // The keys are generated once for the whole suite because RSA generation is slow; every test
    // shares them.
    static void SetUpTestSuite() {
        service_ = EVP_RSA_gen(2048);
        client_ = EVP_RSA_gen(1024);
    }
    static void TearDownTestSuite() {
        EVP_PKEY_free(service_);
        EVP_PKEY_free(client_);
    }
    static EVP_PKEY* service_;
    static EVP_PKEY* client_;
};
EVP_PKEY* MessageTest::service_ = nullptr;
EVP_PKEY* MessageTest::client_ = nullptr;

TEST_F(MessageTest, SealedTextsOpenToTheSameBytesWithTheSchemeLengths) {
    const std::string pem = spki_pem(service_);
    for (const std::size_t size : {0, 1, 15, 16, 17, 5000}) {
        Bytes text(size);
        RAND_bytes(text.data(), static_cast<int>(size));
        const SealedMessage sealed = seal_message(pem, text);
        // The wrapped key is as long as the 2048-bit modulus, 256 bytes.
        EXPECT_EQ(sealed.key.size(), 256u);
        EXPECT_EQ(sealed.iv.size(), 16u);
        // Padding always adds at least one byte, so 15 bytes become 16, while 16 bytes become 32
        // and 0 bytes become 16.
        EXPECT_EQ(sealed.message.size(), 16 * (size / 16 + 1)) << size;
        EXPECT_EQ(open_message(service_, sealed.key, sealed.iv, sealed.message), text) << size;
    }
}

TEST_F(MessageTest, EverySealDrawsFreshKeyIvAndSeed) {
    const std::string pem = spki_pem(client_);
    const Bytes text = bytes_of("logged_out");
    const SealedMessage a = seal_message(pem, text);
    const SealedMessage b = seal_message(pem, text);
    // OAEP draws a random seed, so even the wrapped keys differ when the same AES key would be
    // wrapped twice.
    EXPECT_NE(a.key, b.key);
    EXPECT_NE(a.iv, b.iv);
    EXPECT_NE(a.message, b.message);
    EXPECT_EQ(open_message(client_, a.key, a.iv, a.message), text);
    EXPECT_EQ(open_message(client_, b.key, b.iv, b.message), text);
}

TEST_F(MessageTest, ReadsTheUsualVariationsOfTheKeyText) {
    const std::string lf = spki_pem(client_);
    std::string crlf;
    // Rebuilds the PEM with CRLF line ends in place of LF.
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto body_start = lf.find('\n') + 1, body_end = lf.find("-----END");
    // The base64 body between the first line and the END line, later joined onto one line.
    std::string one_line = lf.substr(body_start, body_end - body_start);
    std::erase(one_line, '\n');
    const std::string variations[] = {
        lf,
        crlf,
        "leading text\n" + lf + "trailing text\n",
        lf.substr(0, body_start) + one_line + "\n" + lf.substr(body_end),
    };
    for (const auto& pem : variations) {
        const SealedMessage sealed = seal_message(pem, bytes_of("true"));
        EXPECT_EQ(open_message(client_, sealed.key, sealed.iv, sealed.message), bytes_of("true")) << pem;
    }
}

TEST_F(MessageTest, OpeningRefusesAnythingButTheExactScheme) {
    const Bytes text = bytes_of(R"({"header":"login_check"})");
    const Bytes aes_key(32, 7), iv(16, 9);
    const Bytes good_key = rsa_encrypt(service_, aes_key, RSA_PKCS1_OAEP_PADDING);
    const Bytes good_message = aes_cbc_encrypt(EVP_aes_256_cbc(), aes_key, iv, text);
    // The hand-built parts must open first, so each failing case below differs from a working
    // message in one part only.
    ASSERT_EQ(open_message(service_, good_key, iv, good_message), text);

    Owned<EVP_PKEY> stranger(EVP_RSA_gen(2048));
    Bytes bad_padding = good_message;
    bad_padding.back() ^= 0x01;
    // OpenSSL itself would read these 255 bytes as the same number.
    Bytes zero_led_key;
    // A wrapped key starts with a zero byte only about once in 256 tries, so up to 20000 tries are
    // made to find one.
    for (int tries = 0; tries < 20000 && (zero_led_key.empty() || zero_led_key[0] != 0); ++tries)
        zero_led_key = rsa_encrypt(service_, aes_key, RSA_PKCS1_OAEP_PADDING);
    ASSERT_EQ(zero_led_key[0], 0);
    // 255 bytes, one short of the modulus length: a length check is the only thing that can refuse
    // it.
    const Bytes short_key(zero_led_key.begin() + 1, zero_led_key.end());
    // 257 bytes, one too many, with a value OpenSSL would still read as the same number.
    Bytes long_key{0};
    long_key.insert(long_key.end(), good_key.begin(), good_key.end());

    struct Case {
        const char* name;
        Bytes key, iv, message;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"key bytes without their leading zero", short_key, iv, good_message, "failed to decrypt"},
        {"key bytes one long", long_key, iv, good_message, "failed to decrypt"},
        {"sealed for another key", rsa_encrypt(stranger.get(), aes_key, RSA_PKCS1_OAEP_PADDING), iv, good_message,
         "failed to decrypt"},
        {"OAEP over SHA-1", rsa_encrypt(service_, aes_key, RSA_PKCS1_OAEP_PADDING, EVP_sha1()), iv, good_message,
         "failed to decrypt"},
        {"OAEP with a label", rsa_encrypt(service_, aes_key, RSA_PKCS1_OAEP_PADDING, EVP_sha256(), "x"), iv,
         good_message, "failed to decrypt"},
        {"PKCS#1 v1.5", rsa_encrypt(service_, aes_key, RSA_PKCS1_PADDING), iv, good_message, "failed to decrypt"},
        {"16-byte AES key", rsa_encrypt(service_, Bytes(16, 7), RSA_PKCS1_OAEP_PADDING), iv,
         aes_cbc_encrypt(EVP_aes_128_cbc(), Bytes(16, 7), iv, text), "Err: message decryption"},
        {"24-byte AES key", rsa_encrypt(service_, Bytes(24, 7), RSA_PKCS1_OAEP_PADDING), iv,
         aes_cbc_encrypt(EVP_aes_192_cbc(), Bytes(24, 7), iv, text), "Err: message decryption"},
        {"12-byte IV", good_key, Bytes(12, 9), good_message, "Err: message decryption"},
        {"no message bytes", good_key, iv, Bytes{}, "Err: message decryption"},
        {"message not whole blocks", good_key, iv, Bytes(good_message.begin(), good_message.end() - 1),
         "Err: message decryption"},
        {"bad padding", good_key, iv, bad_padding, "Err: message decryption"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(abandonment([&] { open_message(service_, c.key, c.iv, c.message); }), StartsWith(c.diagnostic))
            << c.name;
}

// In CBC the IV is mixed only into the first block, so a flipped IV bit flips the same bit of the
// first block and leaves the rest intact.
TEST_F(MessageTest, AWrongIvAltersOnlyTheFirstBlock) {
    const Bytes text = bytes_of("0123456789abcdef0123456789abcdef!");
    const SealedMessage sealed = seal_message(spki_pem(service_), text);
    Bytes iv = sealed.iv;
    iv[3] ^= 0x40;
    const Bytes opened = open_message(service_, sealed.key, iv, sealed.message);
    // Padding still checks out because the last block is unchanged, so the length matches.
    ASSERT_EQ(opened.size(), text.size());
    EXPECT_EQ(opened[3], text[3] ^ 0x40);
    EXPECT_TRUE(std::equal(opened.begin() + 16, opened.end(), text.begin() + 16));
}

TEST_F(MessageTest, PublicKeyRulesDecideWhoCanBeAnswered) {
    const auto e65537 = number("65537");
    const auto odd2048 = odd_number(2048);
    Owned<BIGNUM> even2048(BN_dup(odd2048.get()));
    BN_clear_bit(even2048.get(), 0);
    const auto two_to_33 = number("8589934592");
    const auto below_2_to_33 = number("8589934591");
    const auto one = number("1"), three = number("3"), two_to_16 = number("65536");
    // An odd exponent below 2^33 that is still above this modulus isolates the rule that the
    // exponent must be below the modulus.
    const auto tiny_n = number("4294967297");   // 2^32 + 1
    const auto above_tiny = number("4294967299");  // odd, below 2^33, above the modulus

    struct Case {
        const char* name;
        const BIGNUM* n;
        const BIGNUM* e;
        const char* type;
        const char* outcome;  // a diagnostic prefix, or "" when sealing works
        std::size_t key_bytes;
    };
    const auto n4096 = odd_number(4096), n4097 = odd_number(4097), n784 = odd_number(784), n776 = odd_number(776),
               n512 = odd_number(512);
    const Case cases[] = {
        {"4096-bit modulus", n4096.get(), e65537.get(), "RSA", "", 512},
        {"4097-bit modulus", n4097.get(), e65537.get(), "RSA", "failed to parse PEM", 0},
        {"even modulus", even2048.get(), e65537.get(), "RSA", "failed to parse PEM", 0},
        {"exponent 1", odd2048.get(), one.get(), "RSA", "failed to parse PEM", 0},
        {"exponent 3", odd2048.get(), three.get(), "RSA", "", 256},
        {"even exponent", odd2048.get(), two_to_16.get(), "RSA", "failed to parse PEM", 0},
        {"exponent 2^33", odd2048.get(), two_to_33.get(), "RSA", "failed to parse PEM", 0},
        {"exponent 2^33-1", odd2048.get(), below_2_to_33.get(), "RSA", "", 256},
        {"exponent not below modulus", tiny_n.get(), above_tiny.get(), "RSA", "failed to parse PEM", 0},
        {"98-byte modulus", n784.get(), e65537.get(), "RSA", "", 98},
        {"97-byte modulus", n776.get(), e65537.get(), "RSA", "failed to encrypt", 0},
        {"512-bit modulus", n512.get(), e65537.get(), "RSA", "failed to encrypt", 0},
        {"RSA-PSS key", odd2048.get(), e65537.get(), "RSA-PSS", "failed to parse PEM", 0},
    };
    for (const auto& c : cases) {
        const auto key = public_key_from(c.n, c.e, c.type);
        const std::string pem = spki_pem(key.get());
        // An empty outcome means sealing should succeed with a wrapped key of key_bytes bytes.
        if (*c.outcome == '\0') {
            EXPECT_EQ(seal_message(pem, bytes_of("x")).key.size(), c.key_bytes) << c.name;
        } else {
            EXPECT_THAT(abandonment([&] { seal_message(pem, bytes_of("x")); }), StartsWith(c.outcome)) << c.name;
        }
    }
}

TEST_F(MessageTest, OnlyAPublicKeyBlockWithAnRsaKeyIsRead) {
    Owned<EVP_PKEY> ec(EVP_EC_gen("P-256"));
    const std::string spki = spki_pem(client_);
    const std::string cases[] = {
        "",
        "hello",
        pem_block("RSA PUBLIC KEY", pkcs1_der(client_)),  // the bare PKCS#1 form
        pem_block("RSA PUBLIC KEY", spki_der(client_)),   // right body, wrong label
        pem_block("PUBLIC KEY", pkcs1_der(client_)),      // right label, wrong body
        spki_pem(ec.get()),
        spki.substr(0, spki.size() / 2),
        spki.substr(0, spki.find('\n') + 1) + "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,"
            "00112233445566778899AABBCCDDEEFF\n\n" + spki.substr(spki.find('\n') + 1),
    };
    for (const auto& pem : cases)
        EXPECT_THAT(abandonment([&] { seal_message(pem, bytes_of("x")); }), StartsWith("failed to parse PEM")) << pem;
}

}  // namespace
}  // namespace gridkey::crypt
