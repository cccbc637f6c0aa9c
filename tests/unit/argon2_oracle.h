// libargon2's argon2_ctx as the oracle for gridkey's own Argon2id. Tests only.
#pragma once

#include <argon2.h>

#include <cstdint>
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

// The Argon2id test vector of RFC 9106 (section 5.3): its inputs, and the
// tag it must give.
struct Rfc9106Vector {
    std::vector<std::uint8_t> password = std::vector<std::uint8_t>(32, 0x01);
    std::vector<std::uint8_t> salt = std::vector<std::uint8_t>(16, 0x02);
    std::vector<std::uint8_t> secret = std::vector<std::uint8_t>(8, 0x03);
    std::vector<std::uint8_t> associated_data = std::vector<std::uint8_t>(12, 0x04);
    static constexpr const char* kTagHex = "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659";

    Argon2idInput input() const {
        Argon2idInput input;
        input.password = password;
        input.salt = salt;
        input.secret = secret;
        input.associated_data = associated_data;
        input.memory_kib = 32;
        input.passes = 3;
        input.lanes = 4;
        input.output_bytes = 32;
        return input;
    }
};

}  // namespace gridkey::pass_gen
