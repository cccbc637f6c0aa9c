// What the `gridkey store` subcommands share on the command line: running
// one so that any failure is one line on standard error and a non-zero
// exit, the options that name an account, the cells asked for, and JSON on
// standard output. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/json.h"
#include "tools/store/opened_account.h"
#include "tools/store/secret_input.h"

namespace gridkey::tool {

// Runs `action`; a failure becomes "gridkey store NAME: <why>" on standard
// error and exit status 1, success exit status 0.
void run_store_command(const char* name, const std::function<void()>& action);

struct AccountOptions {
    AccountAccess access;
    std::string key_folder;
    CLI::Option* key_option = nullptr;
    bool json = false;

    // The access with --key-dir when it was given.
    AccountAccess given() const;
};

// ROOT and ID (positional), --folder, --key-dir and --json, and a footer
// that says where the cells come from.
void add_account_options(CLI::App& command, AccountOptions& options);

// Cell positions asked for at the terminal without echo, or read from the
// next line of standard input.
std::vector<std::uint64_t> ask_cells(const std::string& prompt, Confirm confirm = Confirm::once);

// The account's current cells, asked for only once the account is known to
// be there (require_account).
std::vector<std::uint64_t> ask_account_cells(const AccountOptions& options);

// `value` as one JSON document (and a line feed) on standard output.
void print_json(const Json& value);

}  // namespace gridkey::tool
