// Puts a fake `lsblk` first on PATH for the life of the object: it records
// that it ran (and its process ID), runs `before_listing` (shell commands),
// then prints the listing it was given.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "temp_folder.h"

namespace gridkey::testing {

class FakeLsblk {
public:
    explicit FakeLsblk(const std::string& listing, const std::string& before_listing = "") {
        folder_.write("listing.json", listing);
        const std::string script =
            folder_.write("lsblk", "#!/bin/sh\necho $$ > '" + folder_.path() + "/ran'\n" + before_listing + "\ncat '" +
                                       folder_.path() + "/listing.json'\n");
        ::chmod(script.c_str(), 0755);
        const char* path = ::getenv("PATH");
        saved_path_ = path ? path : "";
        ::setenv("PATH", (folder_.path() + ":" + saved_path_).c_str(), 1);
    }
    ~FakeLsblk() { ::setenv("PATH", saved_path_.c_str(), 1); }
    FakeLsblk(const FakeLsblk&) = delete;
    FakeLsblk& operator=(const FakeLsblk&) = delete;

    bool ran() const { return platform::path_exists(folder_.path() + "/ran"); }
    const std::string& folder() const { return folder_.path(); }

private:
    TempFolder folder_;
    std::string saved_path_;
};

}  // namespace gridkey::testing
