/*
 * Derives the session secrets in a fixed order. The piece list's XOR, mixed with mask_one, feeds
 * the first slow hash. Bytes picked from that hash and from the XOR of five spread pieces plan a
 * digest chain, whose bytes name the pieces XORed into the second hash's input, mixed with
 * mask_two. Both hashes share one working memory, and intermediate piece values are wiped when
 * their scope ends.
 */
#include "pass_gen/sign_in.h"

#include <optional>

#include "common/hex.h"
#include "common/wipe.h"
#include "crypt/digest.h"
#include "pass_gen/derivation_steps.h"
#include "pass_gen/masks.h"
#include "pass_gen/parameters.h"
#include "pass_gen/pieces.h"

namespace gridkey::pass_gen {
namespace {

using ByteList = std::span<const std::uint8_t>;

ByteList text_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

}  // namespace

SignInSecrets::~SignInSecrets() {
    wipe_object(first_hash);
    wipe_object(second_hash);
}

namespace {

// XOR of the five spread elements of the piece list; an element taken twice
// cancels.
PieceValue spread_xor(const PieceList& pieces, const std::array<std::size_t, 5>& positions) {
    PieceValue spread{};
    for (const std::size_t position : positions) xor_into(spread, pieces.sorted[position]);
    return spread;
}

// The digest chain that picks which pieces form the second slow-hash input.
std::optional<PieceValue> chain_xor(const PieceList& pieces, const std::array<std::size_t, 5>& spread_at,
                                    const SlowHashOutput& first_hash) {
    PieceValue spread = spread_xor(pieces, spread_at);
    PieceValue chained{};
    // The wipe runs after the return value is built from chained, so the caller still receives it.
    const WipeAtScopeEnd wiped(spread, chained);
    const std::vector<std::uint8_t> spread_bytes = byte_form(spread);
    const std::vector<std::uint8_t> first_pick = sorted_pick(first_pick_positions(first_hash.size()), first_hash);
    // d is the spread XOR's byte count plus one, for example 64 for a 63-byte form.
    const auto second =
        second_positions(std::span<const std::uint8_t, 8>(first_pick.data(), 8), spread_bytes.size() + 1);
    // Widened to size_t because sorted_pick takes positions of that type.
    const std::size_t second_as_size[] = {second[0], second[1], second[2], second[3]};
    const std::vector<std::uint8_t> second_pick = sorted_pick(second_as_size, spread_bytes);
    const ChainPlan plan = plan_chain(std::span<const std::uint8_t, 4>(second_pick.data(), 4), first_hash.size(),
                                      pieces.pieces_per_cell);

    // The chain starts at the decimal text of one first-hash byte, for example "7" for byte value
    // 7, then digests its own hex text plan.length more times.
    std::string link = crypt::text_digest({std::string_view(std::to_string(first_hash[plan.start_index]))});
    for (std::size_t i = 0; i < plan.length; ++i) link = crypt::text_digest({std::string_view(link)});

    const std::vector<std::uint8_t> indexes = from_hex(link).value();
    for (const std::uint8_t index : indexes) {
        // Each byte of the last digest names a piece. With 100 pieces, any byte of 100 or more
        // ends the derivation, and a piece named twice cancels out.
        if (index >= pieces.sorted.size()) return std::nullopt;
        xor_into(chained, pieces.sorted[index]);
    }
    return chained;
}

}  // namespace

std::variant<SignInSecrets, Fault> derive_sign_in_secrets(const SignInInput& input) {
    if (const auto fault = check_cells(input.cells)) return *fault;
    PieceList pieces = build_piece_list(input.cells);
    const WipeAtScopeEnd wiped(pieces.xor_all);
    const std::optional<Mask> mask_one = read_mask(input.mask_one);
    if (!mask_one) return Fault::unreadable_mask_one;
    const std::optional<Mask> mask_two = read_mask(input.mask_two);
    if (!mask_two) return Fault::unreadable_mask_two;
    // Checked here so that a short salt becomes a fault instead of abandoning inside slow_hash.
    if (input.salt.size() < kSlowHashMinSaltBytes) return Fault::short_salt;
    const auto spread_at = spread_positions(pieces.sorted.size());
    if (!spread_at) return Fault::too_few_pieces;

    SlowHashMemory memory;
    SignInSecrets secrets;
    secrets.first_hash = slow_hash(xor_byte_form(pieces.xor_all, *mask_one), text_bytes(input.salt), memory);

    std::optional<PieceValue> chained = chain_xor(pieces, *spread_at, secrets.first_hash);
    if (!chained) return Fault::chain_past_pieces;
    const WipeAtScopeEnd wiped_chain(*chained);
    const std::string first_hash_digest = crypt::text_digest({ByteList(secrets.first_hash)});
    // The second hash is salted with the first hash's digest text, so it depends on the first hash
    // as well as on the chain.
    secrets.second_hash = slow_hash(xor_byte_form(*chained, *mask_two), text_bytes(first_hash_digest), memory);

    secrets.hash_three = crypt::text_digest({ByteList(secrets.first_hash), ByteList(secrets.second_hash)});
    secrets.hash_two = unit_text(secrets.second_hash);
    secrets.hash_one = unit_text(secrets.first_hash);
    return secrets;
}

}  // namespace gridkey::pass_gen
