// libargon2's argon2_ctx as the oracle for gridkey's own Argon2id. Tests only.
#pragma once

#include <argon2.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pass_gen/slow_hash.h"

namespace gridkey::pass_gen {

// Empty when the library refuses the parameters.
inline std::vector<std::uint8_t> oracle_argon2id(const Argon2idInput& input) {
    // argon2_ctx may wipe the password and secret it is given: it gets copies.
    std::vector<std::uint8_t> password(input.password.begin(), input.password.end());
    std::vector<std::uint8_t> salt(input.salt.begin(), input.salt.end());
    std::vector<std::uint8_t> secret(input.secret.begin(), input.secret.end());
    std::vector<std::uint8_t> ad(input.associated_data.begin(), input.associated_data.end());
    std::vector<std::uint8_t> out(input.output_bytes);
    argon2_context context{};
    context.out = out.data();
    context.outlen = input.output_bytes;
    context.pwd = password.data();
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = salt.data();
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = secret.empty() ? nullptr : secret.data();
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = ad.empty() ? nullptr : ad.data();
    context.adlen = static_cast<std::uint32_t>(ad.size());
    context.t_cost = input.passes;
    context.m_cost = input.memory_kib;
    context.lanes = input.lanes;
    context.threads = 1;
    context.version = ARGON2_VERSION_13;  // zero would mean the older version
    context.flags = ARGON2_DEFAULT_FLAGS;
    if (argon2_ctx(&context, Argon2_id) != ARGON2_OK) return {};
    return out;
}

// The inputs and parameters of one Argon2id hash, owned; input() views them.
struct Argon2idCase {
    std::uint32_t lanes = 1, memory_kib = 8, passes = 1, output_bytes = 32, threads = 1;
    std::vector<std::uint8_t> password, salt = std::vector<std::uint8_t>(16, 0x02), secret, associated_data;

    Argon2idInput input() const {
        Argon2idInput in;
        in.password = password;
        in.salt = salt;
        in.secret = secret;
        in.associated_data = associated_data;
        in.memory_kib = memory_kib;
        in.passes = passes;
        in.lanes = lanes;
        in.output_bytes = output_bytes;
        return in;
    }

    std::string describe() const {
        std::ostringstream text;
        text << "lanes " << lanes << ", " << memory_kib << " KiB, " << passes << " passes, " << output_bytes
             << "-byte output, " << threads << " threads, password " << password.size() << " B, salt " << salt.size()
             << " B, secret " << secret.size() << " B, associated data " << associated_data.size() << " B";
        return text.str();
    }
};

// The Argon2id test vector of RFC 9106 (section 5.3): its inputs, and the
// tag it must give.
inline Argon2idCase rfc9106_case() {
    Argon2idCase vector;
    vector.lanes = 4;
    vector.memory_kib = 32;
    vector.passes = 3;
    vector.password.assign(32, 0x01);
    vector.salt.assign(16, 0x02);
    vector.secret.assign(8, 0x03);
    vector.associated_data.assign(12, 0x04);
    return vector;
}
constexpr const char* kRfc9106TagHex = "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659";

}  // namespace gridkey::pass_gen
