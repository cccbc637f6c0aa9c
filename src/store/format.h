// The storage root's file names and format constants, in one place: what the
// service reads and `gridkey store` writes must agree on every one of them,
// and existing stores open only while they stay exactly as they are.
// docs/storage-format.md describes the files. Constants only.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace gridkey::store {

// Relative to the service's working directory; its whole content is the
// storage root. The only file the service writes.
inline constexpr std::string_view kPathFileName = "./path.txt";

inline constexpr std::string_view kIndexFileName = "index.json";              // in the root
inline constexpr std::string_view kProfileFileName = "profile.json";          // settings and folder profiles
inline constexpr std::string_view kMatrixFileSuffix = "matrix.json";          // after the grid size: 8matrix.json
inline constexpr std::string_view kCredentialFileName = "credentials.json";  // in the settings folder

// At the root of a removable drive, appended directly to the drive text.
inline constexpr std::string_view kHardwareKeyFileName = ".velk_usbstorage_key.json";

// Authenticated (never stored) with every credential-file record of both
// layers; exactly 32 ASCII bytes.
inline constexpr std::string_view kCredentialAssociatedData = "gridkey.credential-record.v1.aad";
static_assert(kCredentialAssociatedData.size() == 32);

// A record's AES-256 key and nonce are these many leading characters of the
// key digest (hexadecimal text) of their source texts, taken as ASCII bytes.
inline constexpr std::size_t kRecordKeyChars = 32;
inline constexpr std::size_t kRecordNonceChars = 12;

// The record secret of a site: a JSON array read by position, whose first
// eight elements become these members of the opened site record. Positions
// 0 to 3 are integers (-2^63 to 2^63 - 1), 4 to 7 strings.
struct SecretField {
    std::string_view name;
    bool is_integer;
};
inline constexpr std::array<SecretField, 8> kSecretFields{{
    {"passLength", true},
    {"passLengthOld", true},
    {"complexity", true},
    {"complexityOld", true},
    {"pass", false},
    {"passOld", false},
    {"salt", false},
    {"saltOld", false},
}};

}  // namespace gridkey::store
