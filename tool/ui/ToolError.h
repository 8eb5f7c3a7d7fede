// TToolError: the utility's one error type for file and compression failures, which the
// front end's handlers tell apart from the SDK's TOrvelException and the standard library's.
#pragma once

#include <stdexcept>
#include <string>

class TToolError : public std::runtime_error {
public:
    explicit TToolError(const std::string& message) : std::runtime_error(message) {}
};
