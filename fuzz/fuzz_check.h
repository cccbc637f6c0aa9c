// Helpers shared by the harnesses: how a broken invariant is reported, and
// how a step that may abandon the request is run. Single-threaded, as
// libFuzzer calls the harnesses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/abandoned.h"

namespace gridkey::fuzz {

// A broken invariant aborts: libFuzzer reports it as a crash and keeps the
// input that caused it.
inline void require(bool holds) {
    if (!holds) std::abort();
}

// The result of `step`, or nullopt when it abandoned the request.
template <typename Step>
auto unless_abandoned(Step&& step) -> std::optional<std::invoke_result_t<Step>> {
    try {
        return step();
    } catch (const Abandoned&) {
        return std::nullopt;
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace gridkey::fuzz
