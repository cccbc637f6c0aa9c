// Running a helper program with a time limit and capturing what it prints.
//
// The child sees nothing of its parent's descriptors: standard input and
// standard error are the null device, standard output is a pipe back to us,
// and everything else is closed before it starts, so sockets and files the
// service holds never leak into it. Safe to call from any thread; each call
// blocks its caller until the child has finished or the limit has passed.
// Reports every failure in its result; throws nothing but std::bad_alloc.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace gridkey::platform {

enum class CaptureOutcome {
    finished,     // the child closed its output and exited; `output` is all of it
    not_started,  // the program was not found or could not be started
    timed_out,    // the limit passed first; the child and its process group were killed
    failed,       // the output could not be read, or grew past the limit below
};

struct CapturedOutput {
    CaptureOutcome outcome = CaptureOutcome::failed;
    std::string output;  // only meaningful when finished
};

// A helper's answer larger than this is not an answer we can use.
inline constexpr std::size_t kMaxCapturedOutput = 1 << 20;

// Starts `program` with `arguments` (no shell) and collects its standard
// output until it exits or `time_limit` passes. The exit status and standard
// error are not looked at.
//
// A `program` without a slash is looked up in the directories of PATH, but
// only in absolute ones: an empty or relative entry would name a directory
// relative to the working directory, which the caller does not control.
CapturedOutput capture_output(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds time_limit);

}  // namespace gridkey::platform
