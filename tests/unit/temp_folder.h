// A fresh folder under the system temporary folder, removed with its content.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <stdlib.h>

#include "platform/files.h"
#include "common/json.h"

namespace gridkey::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "gridkey-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes `content` at `relative`, creating the folders on the way.
    std::string write(std::string_view relative, std::string_view content) const {
        const std::filesystem::path file = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(file.parent_path());
        platform::write_whole_file(file.string(), content, "test file");
        return file.string();
    }
    std::string write_json(std::string_view relative, const Json& value) const {
        return write(relative, json_text(value));
    }

private:
    std::string path_;
};

}  // namespace gridkey::testing
