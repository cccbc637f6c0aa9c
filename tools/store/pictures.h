// Grid pictures: a folder of G x G image files that become an account's
// matrix cells instead of random bytes, so that the extension shows each
// cell as its picture. One thread; failures throw std::runtime_error with
// one line that names the folder or file at fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gridkey::tool {

// A picture of a grid cell is small: each file at most this size, and all
// of them together at most the second (the extension receives the whole
// matrix in one answer).
inline constexpr std::uintmax_t kMaxPictureBytes = 256 * 1024;
inline constexpr std::uintmax_t kMaxPicturesBytes = 16 * 1024 * 1024;

// Whether `bytes` start as a PNG, JPEG, GIF or WebP file does.
bool looks_like_image(const std::string& bytes);

// The Base64 text of each file in `folder`, in the byte order of the file
// names. Throws unless the folder holds exactly grid * grid entries, each a
// regular file holding an image of at most kMaxPictureBytes, no two alike,
// and kMaxPicturesBytes at most together.
std::vector<std::string> picture_cells(const std::string& folder, std::uint64_t grid);

}  // namespace gridkey::tool
