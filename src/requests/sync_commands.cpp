/*
 * run_sync checks the sync service's answer as UTF-8, splits off the expected word and writes the
 * rest as the storage root. The status and profile commands read whatever that root names.
 */
#include "requests/sync_commands.h"

#include "common/abandoned.h"
#include "common/utf8.h"
#include "common/wire.h"
#include "requests/sync_link.h"
#include "store/index_file.h"
#include "store/paths.h"

namespace gridkey::requests {
namespace {

bool starts_with_continuation_byte(std::string_view text) {
    return !text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80;
}

}  // namespace

void run_sync(CommandContext& context) {
    const SyncAnswer answer = ask_sync_service();
    if (answer.status != SyncAnswer::Status::received) return;

    const std::string_view bytes = answer.bytes;
    // All validity checks run before the word is compared, so a malformed answer abandons the
    // request even when its word is wrong.
    if (!is_valid_utf8(bytes)) abandon("Err: sync answer is not UTF-8 text");
    if (bytes.size() < kSyncAnswerWord.size()) abandon("Err: sync answer is shorter than its word");
    const std::string_view root = bytes.substr(kSyncAnswerWord.size());
    // The whole answer is valid UTF-8, so a root that begins with a continuation byte means the
    // word's length cut a character in two.
    if (starts_with_continuation_byte(root)) abandon("Err: sync answer word ends inside a character");
    if (bytes.substr(0, kSyncAnswerWord.size()) != kSyncAnswerWord) return;

    store::write_storage_root(root);
    context.response = "SyncFinished";
}

void run_sync_status(CommandContext& context) {
    context.response = "SyncStatusFail";
    if (!store::path_file_exists()) return;
    if (store::index_exists(store::read_storage_root())) context.response = "SyncStatusSuccess";
}

void run_profile_req(CommandContext& context) {
    context.response = store::read_index_text(store::read_storage_root());
}

}  // namespace gridkey::requests
