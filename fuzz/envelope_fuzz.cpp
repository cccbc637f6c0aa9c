// The /js_request envelope and what the dispatcher does with it: the query
// text, the streaming envelope reader, the message opening with a fixed
// service key, the request object, the commands that touch neither files nor
// the network, and the sealed answer.
//
// The first byte picks the mode:
//   0  the rest is the request-target as received ("/js_request?{...}").
//      The envelope reader must agree with the general JSON reader plus the
//      byte-object rules written out here: both refuse, or both give the
//      same bytes and pub_key.
//   1  the rest is a request object; it is sealed for the service key and
//      sent in a proper envelope. It must open to exactly those bytes;
//      what is not a JSON object with a string header gets no answer; an
//      unknown header answers "fail", login_check "true", logout
//      "logged_out"; every answer opens, with the caller's private key, to
//      the response text.
//   2  the rest is a caller's public-key text. When sealing for it
//      succeeds, OpenSSL's own PEM reader takes it as an RSA key whose
//      size the sealed key has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "common/json.h"
#include "common/utf8.h"
#include "crypt/message.h"
#include "crypt/owned.h"
#include "fuzz_check.h"
#include "service_key.h"
#include "requests/command.h"
#include "requests/command_table.h"
#include "requests/envelope.h"
#include "requests/session.h"
#include "store/credential_record.h"
#include "store/site_list_reader.h"

namespace {

using namespace gridkey;
using fuzz::require;
using fuzz::unless_abandoned;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
std::string_view as_text(const crypt::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

crypt::Owned<EVP_PKEY> read_private_key(const char* pem) {
    crypt::Owned<BIO> bio(BIO_new_mem_buf(pem, -1));
    return crypt::Owned<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string public_pem(EVP_PKEY* key) {
    crypt::Owned<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<std::size_t>(length));
}

struct Fixture {
    crypt::Owned<EVP_PKEY> service_key = read_private_key(fuzz::kServicePrivateKeyPem);
    crypt::Owned<EVP_PKEY> caller_key{EVP_RSA_gen(1024)};  // small: opened once per answer
    std::string caller_pem = public_pem(caller_key.get());
    requests::Session signed_in = signed_in_session();

    // Signed in, with two sites, so that find_login and password_gen have
    // something to work on.
    static requests::Session signed_in_session() {
        const std::string_view inner = "fuzz-hash-one";
        std::string outer = "{\"passwords\":[";
        const char* sites[][3] = {{"alice@example.org", "https://shop.example/login", "s1"},
                                  {"bob@example.org", "https://mail.example/", "s2"}};
        for (const auto& [email, url, uid] : sites) {
            const auto sealed = store::seal_record(inner, uid, R"([16,16,1,1,"0","0","salt","salt"])");
            outer += outer.back() == '[' ? "" : ",";
            outer += json_text(Json{{"email", email},
                                    {"encrypted",
                                     {{"ciphertext", sealed.ciphertext_hex},
                                      {"iv", sealed.nonce_source},
                                      {"len", std::to_string(sealed.length)},
                                      {"tag", sealed.tag_hex}}},
                                    {"phone", "0"},
                                    {"uid", uid},
                                    {"url", url},
                                    {"username", email}});
        }
        outer += "]}";
        requests::Session session = requests::signed_out_session();
        session.logged_in = true;
        session.secrets = {"fuzz-hash-one", "fuzz-hash-two", "fuzz-hash-three"};
        session.sites = store::read_site_list(outer, inner);
        session.extension_ver = 1;
        session.user_id = "fuzz";
        return session;
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// ---- mode 0: the envelope reader against the general JSON reader ------------

// A byte object by the rules: positions are runs of ASCII digits, values
// non-negative integers of which the low eight bits count, the distinct
// positions 0 to n-1. A position written twice ("0" and "00") may be taken
// with either of its values: the general reader does not keep the order of
// the text.
std::optional<std::vector<std::set<std::uint8_t>>> expected_bytes(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    std::map<std::uint64_t, std::set<std::uint8_t>> positions;
    for (const auto& [name, byte] : value.items()) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const std::size_t first = std::min(name.find_first_not_of('0'), name.size() - 1);
        if (name.size() - first > 19) return std::nullopt;  // past every count of members
        const std::uint64_t position = std::stoull(name.substr(first));
        std::uint64_t number = 0;
        if (byte.is_number_unsigned())
            number = byte.get<std::uint64_t>();
        else if (byte.is_number_integer() && byte.get<std::int64_t>() >= 0)
            number = static_cast<std::uint64_t>(byte.get<std::int64_t>());
        else
            return std::nullopt;
        positions[position].insert(static_cast<std::uint8_t>(number & 0xFF));
    }
    std::vector<std::set<std::uint8_t>> bytes;
    for (const auto& [position, values] : positions) {
        if (position != bytes.size()) return std::nullopt;
        bytes.push_back(values);
    }
    return bytes;
}

bool matches(const crypt::Bytes& bytes, const std::vector<std::set<std::uint8_t>>& expected) {
    if (bytes.size() != expected.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!expected[i].contains(bytes[i])) return false;
    return true;
}

void check_envelope_reader(std::string_view text) {
    const auto envelope = unless_abandoned([&] { return requests::read_envelope(text); });
    Json tree;
    std::optional<std::vector<std::set<std::uint8_t>>> key, iv, message;
    if (try_parse_json(text, tree)) {
        key = expected_bytes(member(tree, "key"));
        iv = expected_bytes(member(tree, "iv"));
        message = expected_bytes(member(tree, "message"));
    }
    require(envelope.has_value() == (key && iv && message));
    if (!envelope) return;
    require(matches(envelope->key, *key) && matches(envelope->iv, *iv) && matches(envelope->message, *message));
    const Json& pub_key = member(tree, "pub_key");
    require(pub_key.is_string() ? envelope->pub_key == pub_key.get<std::string>() : !envelope->pub_key);
}

// ---- the dispatcher's steps -------------------------------------------------

bool touches_only_the_session(std::string_view header) {
    return header == "login_check" || header == "logout" || header == "find_login" || header == "password_gen";
}

struct Answer {
    std::string response;  // the response text
    std::string envelope;  // its sealed form, as sent
};

// What the dispatcher does, minus the commands that read files, reach the
// sync service or run a sign-in; nullopt when the request is abandoned.
std::optional<Answer> dispatch(std::string_view target, requests::Session& session,
                               std::optional<crypt::Bytes>* opened = nullptr) {
    return unless_abandoned([&] {
        const auto envelope = requests::read_envelope(requests::decode_query(requests::query_text(target)));
        const crypt::Bytes plain =
            crypt::open_message(fixture().service_key.get(), envelope.key, envelope.iv, envelope.message);
        if (opened) *opened = plain;
        if (!is_valid_utf8(as_text(plain))) abandon("not UTF-8");
        const Json request = parse_json(as_text(plain), "request object");
        const std::string& header = require_string(member(request, "header"), "header");
        Answer answer{"fail", {}};
        const auto* command = requests::find_command(header);
        if (command && touches_only_the_session(header)) {
            requests::CommandContext context{request, session, answer.response};
            command->run(context);
        }
        if (!envelope.pub_key) abandon("no pub_key");
        answer.envelope =
            requests::response_envelope_text(crypt::seal_message(*envelope.pub_key, as_bytes(answer.response)));
        return answer;
    });
}

// ---- mode 1: sealed request objects -------------------------------------------

std::string byte_object(const crypt::Bytes& bytes) {
    std::string out = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(bytes[i]);
    return out + "}";
}

std::string target_for(const crypt::SealedMessage& sealed, std::string_view pub_key) {
    const std::string text = "{\"iv\":" + byte_object(sealed.iv) + ",\"key\":" + byte_object(sealed.key) +
                             ",\"message\":" + byte_object(sealed.message) + ",\"pub_key\":" + json_text(Json(std::string(pub_key))) +
                             "}";
    std::string target = "/js_request?";
    for (const char c : text) target += c == '"' ? "%22" : c == ' ' ? "%20" : std::string(1, c);
    return target;
}

// Opens a response envelope with the caller's private key, written out here
// with OpenSSL directly: RSA-OAEP-SHA-256 for the AES key, AES-256-CBC.
std::optional<std::string> open_answer(const std::string& envelope_text) {
    Json envelope;
    if (!try_parse_json(envelope_text, envelope) || !envelope.is_object() || envelope.size() != 3) return std::nullopt;
    const auto bytes = [&](const char* name) { return envelope.at(name).get<std::vector<std::uint8_t>>(); };
    const auto key = bytes("key"), iv = bytes("iv"), message = bytes("message");
    crypt::Owned<EVP_PKEY_CTX> rsa(EVP_PKEY_CTX_new(fixture().caller_key.get(), nullptr));
    std::size_t aes_length = 0;
    std::uint8_t aes_key[512];
    aes_length = sizeof aes_key;
    if (EVP_PKEY_decrypt_init(rsa.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(rsa.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(rsa.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_decrypt(rsa.get(), aes_key, &aes_length, key.data(), key.size()) <= 0 || aes_length != 32 ||
        iv.size() != 16)
        return std::nullopt;
    crypt::Owned<EVP_CIPHER_CTX> aes(EVP_CIPHER_CTX_new());
    std::string text(message.size() + 16, '\0');
    int part = 0, total = 0;
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    if (EVP_DecryptInit_ex(aes.get(), EVP_aes_256_cbc(), nullptr, aes_key, iv.data()) <= 0 ||
        EVP_DecryptUpdate(aes.get(), out, &part, message.data(), static_cast<int>(message.size())) <= 0)
        return std::nullopt;
    total = part;
    if (EVP_DecryptFinal_ex(aes.get(), out + total, &part) <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(total + part));
    return text;
}

void check_sealed_request(std::string_view plain) {
    Fixture& f = fixture();
    const crypt::SealedMessage sealed = crypt::seal_message(public_pem(f.service_key.get()), as_bytes(plain));
    requests::Session session = f.signed_in;
    std::optional<crypt::Bytes> opened;
    const auto answer = dispatch(target_for(sealed, f.caller_pem), session, &opened);
    require(opened && as_text(*opened) == plain);

    Json request;
    const bool readable = is_valid_utf8(plain) && try_parse_json(plain, request);
    const Json& header = member(request, "header");
    if (!readable || !header.is_string()) return require(!answer);
    const std::string& word = header.get_ref<const std::string&>();
    if (!requests::find_command(word)) require(answer && answer->response == "fail");
    if (word == "login_check") require(answer && answer->response == "true");
    if (word == "logout") require(answer && answer->response == "logged_out" && session == requests::signed_out_session());
    if (answer) require(answer->envelope.starts_with("{\"iv\":[") && open_answer(answer->envelope) == answer->response);
}

// ---- mode 2: the caller's public-key text ----------------------------------------

void check_caller_key(std::string_view pem) {
    const auto sealed = unless_abandoned([&] { return crypt::seal_message(pem, as_bytes("fail")); });
    if (!sealed) return;
    crypt::Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    crypt::Owned<EVP_PKEY> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    require(key && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA);
    require(sealed->key.size() == static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    require(sealed->iv.size() == 16 && sealed->message.size() == 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const std::string_view rest = fuzz::as_text(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            if (const auto query = unless_abandoned([&] { return requests::decode_query(requests::query_text(rest)); }))
                check_envelope_reader(*query);
            requests::Session session = fixture().signed_in;
            (void)dispatch(rest, session);
            break;
        }
        case 1:
            check_sealed_request(rest);
            break;
        case 2:
            check_caller_key(rest);
            break;
    }
    return 0;
}
