/*
 * Turns a folder of image files into matrix cell texts: the entries are listed and sorted by UTF-8
 * name, each is checked as a regular file of bounded size that starts like an image, and its bytes
 * become one Base64 cell. The exact count grid * grid, the limit on each file and on the running
 * total, and distinct cells are all enforced before anything is returned, so a refused folder
 * yields no partial list.
 */
#include "tools/store/pictures.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>

#include "platform/utf8_path.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error("--pictures: " + what); }

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminating NUL,
    // hence the extra byte; e.g. 5 bytes need 9, and the resize keeps the 8 characters it reports.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string read_picture(const fs::path& path, const std::string& name) {
    std::error_code error;
    // A failed status check also reads as not a regular file, so subfolders and entries that
    // cannot be examined are refused here by name.
    if (!fs::is_regular_file(path, error)) refuse(name + " is not a regular file");
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) refuse(name + ": " + error.message());
    if (size > kMaxPictureBytes) refuse(name + " is larger than " + std::to_string(kMaxPictureBytes / 1024) + " KiB");
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A stream that is neither good nor at its end failed to open or to read.
    if (!in.good() && !in.eof()) refuse(name + " could not be read");
    if (!looks_like_image(bytes)) refuse(name + " is not a PNG, JPEG, GIF or WebP image");
    return bytes;
}

}  // namespace

bool looks_like_image(const std::string& bytes) {
    const auto starts = [&bytes](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
    };
    // WebP is a RIFF container with WEBP at byte 8; the lambda checks the size before comparing,
    // so a short input simply fails to match.
    return starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a") ||
           (starts("RIFF") && starts("WEBP", 8));
}

std::vector<std::string> picture_cells(const std::string& folder, std::uint64_t grid) {
    const fs::path path = platform::utf8_path(folder);
    std::error_code error;
    if (!fs::is_directory(path, error)) refuse(folder + " is not a folder");

    // Keyed by the UTF-8 name, so that the order is the same on every system.
    std::map<std::string, fs::path> entries;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        entries.emplace(platform::utf8_text(it->path().filename()), it->path());
    if (error) refuse(folder + ": " + error.message());
    // Subfolders and other non-files count as entries here and are refused later, so e.g. a 3 x 3
    // grid needs exactly 9 entries, all pictures.
    const std::uint64_t wanted = grid * grid;
    if (entries.size() != wanted) {
        refuse(folder + " holds " + std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries") +
               "; a " + std::to_string(grid) + " x " +
               std::to_string(grid) + " grid needs exactly " + std::to_string(wanted) + " pictures");
    }

    std::vector<std::string> cells;
    std::map<std::string, std::string> name_of_cell;
    std::uintmax_t total = 0;
    for (const auto& [name, file] : entries) {
        const std::string bytes = read_picture(file, name);
        total += bytes.size();
        // Checked after each file, so reading stops at the first file that takes the total past
        // the combined limit.
        if (total > kMaxPicturesBytes)
            refuse("the pictures add up to more than " + std::to_string(kMaxPicturesBytes >> 20) + " MiB");
        std::string cell = base64(bytes);
        // Two cells alike could not be told apart when picking.
        const auto [seen, added] = name_of_cell.emplace(cell, name);
        // Equal Base64 texts mean equal bytes; the earlier file in name order is named first.
        if (!added) refuse(seen->second + " and " + name + " are the same picture");
        cells.push_back(std::move(cell));
    }
    return cells;
}

}  // namespace gridkey::tool
