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

}  // namespace gridkey::pass_gen
