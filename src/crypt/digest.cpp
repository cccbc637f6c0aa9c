#include "crypt/digest.h"

#include <memory>

#include <openssl/evp.h>

#include "common/abandoned.h"
#include "common/hex.h"
#include "crypt/owned.h"
#include "platform/thread_exit.h"

namespace gridkey::crypt {
namespace {

// Looking a method up by name on every call costs about as much as hashing
// a short text, so each method is fetched once for the process.
struct FetchedMethod {
    EVP_MD* md;
    explicit FetchedMethod(const char* name) : md(EVP_MD_fetch(nullptr, name, nullptr)) {}
    ~FetchedMethod() { EVP_MD_free(md); }
};

const EVP_MD* sha256() {
    static const FetchedMethod method("SHA256");
    return method.md;
}

const EVP_MD* sha512() {
    static const FetchedMethod method("SHA512");
    return method.md;
}

// One context per thread: reused, so no allocation per digest. Released
// through platform::at_thread_exit (it says why not a thread_local object).
EVP_MD_CTX* thread_context() {
    thread_local EVP_MD_CTX* context = nullptr;
    if (context == nullptr) {
        context = EVP_MD_CTX_new();
        if (context != nullptr)
            platform::at_thread_exit([](void* object) { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(object)); }, context);
    }
    return context;
}

void begin(EVP_MD_CTX* context, const EVP_MD* md) {
    if (md == nullptr || context == nullptr || EVP_DigestInit_ex2(context, md, nullptr) != 1) {
        abandon("digest unavailable");
    }
}

void feed(EVP_MD_CTX* context, const void* data, std::size_t size) {
    if (size != 0 && EVP_DigestUpdate(context, data, size) != 1) abandon("digest failed");
}

void feed_byte_list(EVP_MD_CTX* context, std::span<const std::uint8_t> values) {
    // The decimal text of each value, no separators, gathered into chunks.
    char buffer[768];
    std::size_t used = 0;
    for (const std::uint8_t value : values) {
        if (used + 3 > sizeof buffer) {
            feed(context, buffer, used);
            used = 0;
        }
        if (value >= 100) buffer[used++] = static_cast<char>('0' + value / 100);
        if (value >= 10) buffer[used++] = static_cast<char>('0' + value / 10 % 10);
        buffer[used++] = static_cast<char>('0' + value % 10);
    }
    feed(context, buffer, used);
}

void feed_item(EVP_MD_CTX* context, const DigestItem& item) {
    if (const auto* text = std::get_if<std::string_view>(&item)) {
        feed(context, text->data(), text->size());
    } else {
        feed_byte_list(context, std::get<std::span<const std::uint8_t>>(item));
    }
}

// The thread's context outlives the digest, and finishing leaves the last
// partial block of the input in it. Starting again and feeding one byte less
// than a block overwrites all of that block that can hold input.
void scrub(EVP_MD_CTX* context, const EVP_MD* md) {
    static constexpr unsigned char kZeros[256] = {};
    const int block = EVP_MD_get_block_size(md);
    if (block < 1 || static_cast<std::size_t>(block) > sizeof kZeros) abandon("digest failed");
    begin(context, md);
    feed(context, kZeros, static_cast<std::size_t>(block) - 1);
}

template <std::size_t Size>
std::array<std::uint8_t, Size> finish(EVP_MD_CTX* context, const EVP_MD* md) {
    std::array<std::uint8_t, Size> out{};
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(context, out.data(), &written) != 1 || written != Size) abandon("digest failed");
    scrub(context, md);
    return out;
}

}  // namespace

KeyDigestBytes key_digest_bytes(std::initializer_list<std::string_view> texts) {
    EVP_MD_CTX* context = thread_context();
    begin(context, sha256());
    for (const std::string_view text : texts) feed(context, text.data(), text.size());
    return finish<kKeyDigestSize>(context, sha256());
}

TextDigestBytes text_digest_bytes(std::span<const DigestItem> items) {
    EVP_MD_CTX* context = thread_context();
    begin(context, sha512());
    for (const DigestItem& item : items) feed_item(context, item);
    return finish<kTextDigestSize>(context, sha512());
}

TextDigestBytes text_digest_bytes(std::string_view text) {
    EVP_MD_CTX* context = thread_context();
    begin(context, sha512());
    feed(context, text.data(), text.size());
    return finish<kTextDigestSize>(context, sha512());
}

std::string key_digest(std::initializer_list<std::string_view> texts) {
    return to_hex(key_digest_bytes(texts));
}

std::string text_digest(std::span<const DigestItem> items) {
    return to_hex(text_digest_bytes(items));
}

std::string text_digest(std::initializer_list<DigestItem> items) {
    return text_digest(std::span<const DigestItem>(items.begin(), items.size()));
}

}  // namespace gridkey::crypt
