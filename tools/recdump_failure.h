// How a recdump command ends when it cannot be done: one line on standard error and an exit status.
#pragma once

#include <string>
#include <utility>

namespace recdump {

constexpr int kExitFailure = 1;  // the recording, an index or the output could not be handled
constexpr int kExitUsage = 2;    // the command line is wrong

// Ends the command with one line on standard error and the given exit status.
struct Fatal {
    int status;
    std::string message;
};

[[noreturn]] inline void Fail(std::string message) { throw Fatal{kExitFailure, std::move(message)}; }
[[noreturn]] inline void UsageError(std::string message) { throw Fatal{kExitUsage, std::move(message)}; }

}  // namespace recdump
