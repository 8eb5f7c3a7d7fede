// Sets or clears one environment variable for a scope and puts back what was there before (its
// value, or its absence) when the scope ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace OrvelTest {

class ScopedEnvironment {
public:
    // A null `value` clears the variable for the scope.
    ScopedEnvironment(std::string name, const char* value) : mName(std::move(name)) {
        if (const char* previous = std::getenv(mName.c_str())) {
            mPrevious = previous;
        }
        Set(value);
    }
    ~ScopedEnvironment() { Set(mPrevious ? mPrevious->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Clears the variable before the scope ends; the earlier state still comes back at its end.
    void Unset() { Set(nullptr); }

private:
    void Set(const char* value) const {
        if (value != nullptr) {
            ::setenv(mName.c_str(), value, 1);
        } else {
            ::unsetenv(mName.c_str());
        }
    }

    std::string mName;
    std::optional<std::string> mPrevious;
};

}  // namespace OrvelTest
