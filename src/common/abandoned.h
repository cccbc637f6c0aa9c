// The one error channel of request handling. Thread-safe: an exception type
// and a function that throws it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace gridkey {

// A request that cannot go on. It is thrown where the failure is found and
// caught once, by the dispatcher, which writes what() as one line to standard
// error and closes the connection without any response. The text names the
// failure; it never carries request contents, cell strings, secrets or file
// contents.
class Abandoned : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void abandon(const std::string& diagnostic);

// The value of a member read earlier, where a command needs it: abandons
// with `diagnostic` when it was missing or of another type.
template <typename T>
const T& required(const std::optional<T>& value, const char* diagnostic) {
    if (!value) abandon(diagnostic);
    return *value;
}

}  // namespace gridkey
