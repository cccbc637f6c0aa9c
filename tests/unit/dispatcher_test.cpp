/*
 * Drives handle_js_request end to end with RSA keys made once per suite. A request is sealed for
 * the service key and sent as a URL query holding compact JSON, where key, iv and message are
 * objects that map decimal indexes to byte values. The answer is opened with the client key whose
 * PEM text the envelope carries. The fixture keeps one session across calls, so commands see state
 * left by earlier ones. Broken requests must return nothing, write exactly one stderr line and
 * leave the dispatcher usable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "common/json.h"
#include "crypt/message.h"
#include "crypt/owned.h"
#include "requests/command_table.h"
#include "requests/dispatcher.h"
#include "requests/session.h"

namespace gridkey::requests {
namespace {

using ::testing::HasSubstr;

std::string public_key_text(EVP_PKEY* key) {
    // The Owned wrapper frees the memory BIO when this function returns, after its text has been
    // copied into the string.
    const crypt::Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // PEM_write_bio_PUBKEY writes the SubjectPublicKeyInfo form, which the dispatcher parses. The
    // PKCS#1 form is rejected in a later case.
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

Json byte_object(const crypt::Bytes& bytes) {
    Json object = Json::object();
    // Each byte becomes a member named by its decimal index, "0", "1", and so on. The gap case
    // removes one index.
    for (std::size_t i = 0; i < bytes.size(); ++i) object[std::to_string(i)] = static_cast<unsigned>(bytes[i]);
    return object;
}

std::string url_escape(std::string text) {
    std::string out;
    // Only quotes and spaces are escaped. Other characters of the JSON text pass through raw.
    for (const char c : text) out += c == '"' ? std::string("%22") : c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

class DispatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Keys are made once and shared by every test in the suite. The service key is 2048 bits
        // and the client key 1024 bits.
        service_ = EVP_RSA_gen(2048);
        client_ = EVP_RSA_gen(1024);
    }
    static void TearDownTestSuite() {
        EVP_PKEY_free(service_);
        EVP_PKEY_free(client_);
    }

    // The envelope a client sends: `plaintext` sealed for the service.
    static Json envelope_for(std::string_view plaintext) {
        const auto sealed = crypt::seal_message(
            public_key_text(service_), {reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()});
        return Json{{"key", byte_object(sealed.key)},
                    {"iv", byte_object(sealed.iv)},
                    {"message", byte_object(sealed.message)},
                    {"pub_key", public_key_text(client_)}};
    }
    static std::string target_for(const Json& envelope) { return "/js_request?" + url_escape(json_text(envelope)); }

    // Runs one request; the answer opened with the client key, or nullopt.
    std::optional<std::string> call(const std::string& target) {
        // An empty result means the request was abandoned, so there is no answer to open.
        const auto body = handle_js_request(target, service_, session_);
        if (!body) return std::nullopt;
        const Json response = parse_json(*body, "test");
        // The answer must already be in compact canonical form.
        EXPECT_EQ(json_text(response), *body);
        // The answer is itself an envelope of byte objects, which are decoded into Bytes for
        // open_message.
        const auto bytes = [&](const char* name) { return response.at(name).get<crypt::Bytes>(); };
        const auto text = crypt::open_message(client_, bytes("key"), bytes("iv"), bytes("message"));
        return std::string(text.begin(), text.end());
    }
    std::optional<std::string> call_with(const Json& request) { return call(target_for(envelope_for(json_text(request)))); }

    static EVP_PKEY* service_;
    static EVP_PKEY* client_;
    // Each test gets a new fixture, so every test starts signed out.
    Session session_ = signed_out_session();
};
EVP_PKEY* DispatcherTest::service_ = nullptr;
EVP_PKEY* DispatcherTest::client_ = nullptr;

TEST(Session, SignedOutFormHoldsNoSecretsAndNoList) {
    const Session session = signed_out_session();
    EXPECT_FALSE(session.logged_in);
    EXPECT_EQ(session.secrets.hash_one, "0");
    EXPECT_EQ(session.secrets.hash_two, "0");
    EXPECT_EQ(session.secrets.hash_three, "0");
    EXPECT_FALSE(session.sites);
    EXPECT_EQ(session.extension_ver, 0u);
    EXPECT_EQ(session.user_id, "0");
}

TEST(CommandTable, KnowsEveryWordExactlyAndNothingElse) {
    const char* words[] = {"sync",         "sync_status", "profile_req", "images_req", "login_gen",
                           "login_check",  "logout",      "data_version", "find_login", "password_gen"};
    // The table has exactly ten entries, and lookup matches case and spacing exactly.
    EXPECT_EQ(command_table().size(), std::size(words));
    for (const char* word : words) {
        const CommandEntry* entry = find_command(word);
        ASSERT_NE(entry, nullptr) << word;
        EXPECT_EQ(entry->word, word);
    }
    for (const char* stranger : {"Sync", "sync ", " sync", "", "log"})
        EXPECT_EQ(find_command(stranger), nullptr) << stranger;
}

TEST_F(DispatcherTest, AnswersLoginCheckAndLogoutAndStateCarriesOver) {
    EXPECT_EQ(call_with({{"header", "login_check"}}), "false");
    session_.logged_in = true;
    session_.secrets.hash_one = "secret";
    session_.user_id = "alice";
    // The same session_ object is passed to every call, so the changes made here show up in the
    // next answer.
    EXPECT_EQ(call_with({{"header", "login_check"}}), "true");
    EXPECT_EQ(call_with({{"header", "logout"}, {"body", "ignored"}}), "logged_out");
    // Logout resets the whole session to the signed-out form and ignores any body.
    EXPECT_EQ(session_, signed_out_session());
    EXPECT_EQ(call_with({{"header", "login_check"}}), "false");
}

TEST_F(DispatcherTest, WordsWithoutACommandAnswerFail) {
    // An unknown word still gets a sealed answer, "fail", and is not abandoned.
    for (const char* header : {"Sync", "sync ", "LOGOUT", "", "unknown"})
        EXPECT_EQ(call_with({{"header", header}}), "fail") << header;
}

TEST_F(DispatcherTest, AbandonsBrokenRequestsWithOneLineAndStaysUsable) {
    const Json good = envelope_for(R"({"header":"login_check"})");
    Json gap = good;
    gap["iv"].erase("3");
    Json not_object = good;
    not_object["key"] = Json::array({1, 2});
    Json key_of_wrong_size = good;
    // A 2048-bit service key seals a 256-byte key. Dropping index 255 leaves no gap but shortens
    // the key, so decryption fails.
    key_of_wrong_size["key"].erase("255");
    Json no_pub_key = good;
    no_pub_key.erase("pub_key");
    Json numeric_pub_key = good;
    numeric_pub_key["pub_key"] = 5;
    Json foreign_pub_key = good;
    foreign_pub_key["pub_key"] = "-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n";

    struct Case {
        const char* name;
        std::string target;
        const char* diagnostic;
    };
    // A %7B escape is not decoded, and 100000 nested brackets must come back as invalid JSON.
    // Plaintext that is not UTF-8 has its own diagnostic.
    const Case cases[] = {
        {"no question mark", "/js_request", "no query"},
        {"empty query", "/js_request?", "invalid JSON"},
        {"escaped brace", "/js_request?%7B" + url_escape(json_text(good)).substr(1), "invalid JSON"},
        {"text after the envelope", target_for(good) + "x", "invalid JSON"},
        {"deep nesting", "/js_request?" + std::string(100000, '['), "invalid JSON"},
        {"gap in iv", target_for(gap), "gap"},
        {"key not an object", target_for(not_object), "byte object"},
        {"key bytes too short", target_for(key_of_wrong_size), "failed to decrypt"},
        {"plaintext not JSON", target_for(envelope_for("header")), "invalid JSON"},
        {"plaintext not UTF-8", target_for(envelope_for("{\"header\":\"\xff\"}")), "UTF-8"},
        {"header not a string", target_for(envelope_for(R"({"header":5})")), "header"},
        {"no header", target_for(envelope_for(R"({"body":"x"})")), "header"},
        {"no pub_key", target_for(no_pub_key), "pub_key"},
        {"pub_key not a string", target_for(numeric_pub_key), "pub_key"},
        {"pub_key in PKCS#1 form", target_for(foreign_pub_key), "failed to parse PEM"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const auto body = handle_js_request(c.target, service_, session_);
        const std::string diagnostic = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(body, std::nullopt) << c.name;
        EXPECT_THAT(diagnostic, HasSubstr(c.diagnostic)) << c.name;
        // Each failure writes exactly one newline-terminated line.
        EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1) << c.name;
        EXPECT_EQ(diagnostic.back(), '\n') << c.name;
        // After each failure a good request still answers "false", showing the keys and the
        // signed-out session are intact.
        EXPECT_EQ(call(target_for(good)), "false") << "after " << c.name;
    }
}

TEST_F(DispatcherTest, ACommandRunsEvenWhenItsAnswerCannotBeSent) {
    session_.logged_in = true;
    Json envelope = envelope_for(R"({"header":"logout"})");
    // Without pub_key the answer cannot be sealed, but logout has already reset the session.
    envelope.erase("pub_key");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(handle_js_request(target_for(envelope), service_, session_), std::nullopt);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(session_, signed_out_session());
}

TEST_F(DispatcherTest, ByteValuesAboveEightBitsKeepTheLowBits) {
    Json envelope = envelope_for(R"({"header":"login_check"})");
    // Adding 768 keeps the low 8 bits, e.g. 200 + 768 = 968, which is 200 modulo 256, so the
    // message still decrypts.
    for (auto& [position, value] : envelope["message"].items()) value = value.get<unsigned>() + 256 * 3;
    EXPECT_EQ(call(target_for(envelope)), "false");
}

}  // namespace
}  // namespace gridkey::requests
