// The demo's storage root: one account on an 8 x 8 grid with a handful of
// sites, written with the same code as `gridkey store`.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace gridkey::tool {

inline constexpr const char* kDemoAccount = "demo";
inline constexpr std::uint64_t kDemoGrid = 8;
inline constexpr const char* kDemoFolder = "device";
// The forum site's password is chosen, not derived: a `pass` mask stored in
// its record turns the derived text into this.
inline constexpr const char* kDemoChosenPassword = "correct horse battery staple";

// The grid positions the demo user picks, in picking order.
const std::vector<std::uint64_t>& demo_cells();

// Writes the store at `root` unless a complete one is there (a marker file is
// written last, so an interrupted run starts over); the grid's cells are the
// images in `pictures` (tools/store/pictures.h), or random bytes without
// it. Progress goes to `out`. Throws std::runtime_error on failure.
void provision_demo_store(const std::string& root, const std::optional<std::string>& pictures, std::ostream& out);

}  // namespace gridkey::tool
