/*
 * Decrypts and encrypts AES-256-GCM records over raw bytes through OpenSSL, with the cipher
 * fetched once per process. GcmOpener decrypts on the calling thread's single cipher context and
 * records itself in the thread-local key_holder. Consecutive records under one opener then change
 * only the nonce, and the destructor resets the context if it still holds that key. gcm_seal uses
 * a context of its own per call and leaves the thread's context and key_holder alone. Inputs
 * longer than an int can count reach OpenSSL in slices through run_update.
 */
#include "crypt/gcm.h"

#include <algorithm>
#include <limits>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "common/abandoned.h"
#include "crypt/owned.h"
#include "platform/thread_exit.h"

namespace gridkey::crypt {
namespace {

// Fetched once for the process: looking the cipher up by name on every
// record costs about as much as a short record itself.
struct FetchedCipher {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    ~FetchedCipher() { EVP_CIPHER_free(cipher); }
};

const EVP_CIPHER* aes_256_gcm() {
    static const FetchedCipher fetched;
    if (fetched.cipher == nullptr) abandon("AES-GCM unavailable");
    return fetched.cipher;
}

// Released through platform::at_thread_exit (it says why not a thread_local
// object).
EVP_CIPHER_CTX* thread_cipher_context() {
    // Created on the first use in each thread and handed to at_thread_exit for release; a failed
    // allocation abandons before anything is registered.
    thread_local EVP_CIPHER_CTX* context = nullptr;
    if (context == nullptr) {
        context = EVP_CIPHER_CTX_new();
        if (context == nullptr) abandon("AES-GCM unavailable");
        platform::at_thread_exit([](void* object) { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(object)); },
                                 context);
    }
    return context;
}

// The interface counts in int; larger inputs go through in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

using Update = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

std::size_t run_update(Update update, EVP_CIPHER_CTX* context, std::span<const std::uint8_t> input,
                       std::uint8_t* output) {
    std::size_t total = 0;
    // Example: 3 GiB of input takes three 1 GiB calls. Each written count adds to total, and the
    // output pointer advances by it unless output is null, as for associated data.
    for (std::size_t offset = 0; offset < input.size(); offset += kSlice) {
        const std::size_t size = std::min(kSlice, input.size() - offset);
        int written = 0;
        if (update(context, output == nullptr ? nullptr : output + total, &written, input.data() + offset,
                   static_cast<int>(size)) != 1) {
            abandon("AES-GCM failed");
        }
        total += static_cast<std::size_t>(written);
    }
    return total;
}

// The opener whose key the thread's context holds now.
thread_local const GcmOpener* key_holder = nullptr;

}  // namespace

GcmOpener::~GcmOpener() {
    // The thread's context keeps the key schedule until it is reset, which
    // cleanses it.
    if (key_holder == this) {
        EVP_CIPHER_CTX_reset(thread_cipher_context());
        // Clearing the holder means a later opener built at this same address is not mistaken for
        // this one and loads its own key.
        key_holder = nullptr;
    }
    // The opener's copy of the key is cleansed whether or not it was ever used.
    OPENSSL_cleanse(key_.data(), key_.size());
}

bool GcmOpener::open(const GcmNonce& nonce, std::span<const std::uint8_t> associated_data,
                     std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag, std::string& plain) {
    // Zero-filled first, so every false return, including the tag-length one just below, leaves as
    // many zeros as the ciphertext has bytes.
    plain.assign(ciphertext.size(), '\0');
    if (tag.size() != kGcmTagBytes) return false;
    EVP_CIPHER_CTX* context = thread_cipher_context();
    // When this opener's key is already in the context, null cipher and key keep the schedule and
    // only the nonce is set.
    const int initialised = key_holder == this
                                ? EVP_DecryptInit_ex2(context, nullptr, nullptr, nonce.data(), nullptr)
                                : EVP_DecryptInit_ex2(context, aes_256_gcm(), key_.data(), nonce.data(), nullptr);
    if (initialised != 1) abandon("AES-GCM init failed");
    key_holder = this;

    auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
    run_update(EVP_DecryptUpdate, context, associated_data, nullptr);
    const std::size_t total = run_update(EVP_DecryptUpdate, context, ciphertext, out);
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                            const_cast<std::uint8_t*>(tag.data())) != 1) {
        abandon("AES-GCM failed");
    }
    int tail = 0;
    // Success also requires the update calls to have produced exactly one byte per ciphertext
    // byte.
    const bool authentic = EVP_DecryptFinal_ex(context, out + total, &tail) == 1 && total == ciphertext.size();
    // Decryption wrote into plain before the tag was checked, so a mismatch cleanses it back to
    // zeros.
    if (!authentic) OPENSSL_cleanse(plain.data(), plain.size());
    return authentic;
}

GcmSealed gcm_seal(const GcmKey& key, const GcmNonce& nonce, std::span<const std::uint8_t> associated_data,
                   std::span<const std::uint8_t> plaintext) {
    // A context per call, released when this object goes, so sealing never disturbs an opener's
    // key in the thread's context.
    const Owned<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex2(context.get(), aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1)
        abandon("AES-GCM sealing failed: init");
    GcmSealed sealed;
    sealed.ciphertext.resize(plaintext.size());
    run_update(EVP_EncryptUpdate, context.get(), associated_data, nullptr);
    const std::size_t total = run_update(EVP_EncryptUpdate, context.get(), plaintext, sealed.ciphertext.data());
    // GCM is a stream mode: nothing is held back for the final call.
    unsigned char no_tail[16];
    int tail = 0;
    // The final call must add nothing; any tail byte or a short total abandons.
    if (EVP_EncryptFinal_ex(context.get(), no_tail, &tail) != 1 || tail != 0 || total != plaintext.size())
        abandon("AES-GCM sealing failed: short output");
    // The tag can only be read after the final call.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(sealed.tag.size()),
                            sealed.tag.data()) != 1)
        abandon("AES-GCM sealing failed: tag");
    return sealed;
}

}  // namespace gridkey::crypt
