#include "requests/sync_commands.h"

#include "common/abandoned.h"
#include "common/files.h"
#include "common/utf8.h"
#include "requests/storage_root.h"
#include "requests/sync_link.h"

namespace gridkey::requests {
namespace {

bool starts_with_continuation_byte(std::string_view text) {
    return !text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80;
}

}  // namespace

void handle_sync(CommandContext& context) {
    const SyncAnswer answer = ask_sync_service();
    if (answer.status != SyncAnswer::Status::received) return;

    const std::string_view bytes = answer.bytes;
    if (!is_valid_utf8(bytes)) abandon("Err: sync answer is not UTF-8 text");
    if (bytes.size() < kSyncAnswerWord.size()) abandon("Err: sync answer is shorter than its word");
    const std::string_view root = bytes.substr(kSyncAnswerWord.size());
    if (starts_with_continuation_byte(root)) abandon("Err: sync answer word ends inside a character");
    if (bytes.substr(0, kSyncAnswerWord.size()) != kSyncAnswerWord) return;

    write_storage_root(root);
    context.response = "SyncFinished";
}

void handle_sync_status(CommandContext& context) {
    context.response = "SyncStatusFail";
    if (!path_file_exists()) return;
    if (path_exists(index_path(read_storage_root()))) context.response = "SyncStatusSuccess";
}

void handle_profile_req(CommandContext& context) {
    context.response = read_text_file(index_path(read_storage_root()), "index.json");
}

}  // namespace gridkey::requests
