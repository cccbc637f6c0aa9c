#include "pass_gen/sign_in.h"

#include "common/abandoned.h"
#include "common/files.h"
#include "common/hex.h"
#include "crypt/credential_file.h"
#include "crypt/digest.h"
#include "pass_gen/derivation_steps.h"
#include "pass_gen/hardware_key.h"
#include "pass_gen/masks.h"
#include "pass_gen/pieces.h"

namespace gridkey::pass_gen {
namespace {

using ByteList = std::span<const std::uint8_t>;

std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// XOR of the five spread elements of L; an element taken twice cancels.
PieceValue spread_xor(const PieceList& pieces) {
    PieceValue y{};
    for (const std::size_t position : spread_positions(pieces.sorted.size())) xor_into(y, pieces.sorted[position]);
    return y;
}

// The digest chain that picks which pieces form the second slow-hash input.
PieceValue chain_xor(const PieceList& pieces, const SlowHashOutput& first_hash) {
    const std::vector<std::uint8_t> y_bytes = byte_form(spread_xor(pieces));
    const auto first_positions = first_pick_positions(first_hash.size());
    const std::vector<std::uint8_t> first_pick = sorted_pick(first_positions, first_hash);
    const auto second = second_positions(std::span<const std::uint8_t, 8>(first_pick.data(), 8), y_bytes.size() + 1);
    const std::size_t second_as_size[] = {second[0], second[1], second[2], second[3]};
    const std::vector<std::uint8_t> second_pick = sorted_pick(second_as_size, y_bytes);
    const ChainPlan plan = plan_chain(std::span<const std::uint8_t, 4>(second_pick.data(), 4), first_hash.size(),
                                      pieces.pieces_per_cell);

    std::string link = crypt::text_digest({std::string_view(std::to_string(first_hash[plan.start_index]))});
    for (std::size_t i = 0; i < plan.length; ++i) link = crypt::text_digest({std::string_view(link)});

    const auto link_bytes = from_hex(link);
    PieceValue z{};
    for (const std::uint8_t index : *link_bytes) {
        if (index >= pieces.sorted.size()) abandon("digest chain points past the piece list");
        xor_into(z, pieces.sorted[index]);
    }
    return z;
}

}  // namespace

SignInSecrets derive_sign_in_secrets(const std::vector<std::string>& cells, const Json& profile) {
    const PieceList pieces = build_piece_list(cells);
    // Everything that can abandon is checked before the slow hashes run.
    const Mask mask_one = read_mask(member(profile, "mask_one"), "mask_one");
    const Mask mask_two = read_mask(member(profile, "mask_two"), "mask_two");
    const std::string salt = json_text(member(profile, "sa"));
    if (salt.size() < kSlowHashMinSaltBytes) abandon("sign-in salt shorter than 8 bytes");
    spread_positions(pieces.sorted.size());

    SlowHashMemory memory;
    SignInSecrets secrets;
    secrets.first_hash = slow_hash(xor_byte_form(pieces.xor_all, mask_one), text_bytes(salt), memory);

    const PieceValue z = chain_xor(pieces, secrets.first_hash);
    const std::string first_hash_digest = crypt::text_digest({ByteList(secrets.first_hash)});
    secrets.second_hash = slow_hash(xor_byte_form(z, mask_two), text_bytes(first_hash_digest), memory);

    secrets.hash_three = crypt::text_digest({ByteList(secrets.first_hash), ByteList(secrets.second_hash)});
    secrets.hash_two = unit_text(secrets.second_hash);
    secrets.hash_one = unit_text(secrets.first_hash);
    return secrets;
}

std::string sign_in(std::string_view input_text, const std::string& account_folder) {
    const Json input = parse_json(input_text, "sign-in input");
    const std::string& folder = require_string(member(input, "folder"), "sign-in folder");
    const Json& picked = member(input, "pass");
    if (!picked.is_array()) abandon("sign-in cells are not an array");
    std::vector<std::string> cells;
    cells.reserve(picked.size() + 1);
    for (const Json& cell : picked) cells.push_back(require_string(cell, "sign-in cell"));

    const std::string key = hardware_key_lookup(folder, account_folder);
    if (key == "fail") return "usb_fail";
    if (key != "0") cells.push_back(key);

    const Json profile = read_json_file(account_folder + "/settings/profile.json", "profile");
    const SignInSecrets secrets = derive_sign_in_secrets(cells, profile);

    const crypt::OpenedText opened =
        crypt::open_credentials(account_folder + "settings/", secrets.hash_three, secrets.hash_one);
    if (!opened.ok) return "incorrect";

    Json result = Json::object();
    result["data"] = parse_json(opened.text, "opened site list");
    result["extension_ver"] = require_unsigned(member(profile, "extensionVer"), "profile extensionVer");
    result["hash_one"] = secrets.hash_one;
    result["hash_three"] = secrets.hash_three;
    result["hash_two"] = secrets.hash_two;
    return json_text(result);
}

}  // namespace gridkey::pass_gen
