// Runs an action for engine tests and reports the code (and text) of the TOrvelException it
// throws, 0 when it throws none.
#pragma once

#include "util/OrvelException.h"

#include <functional>
#include <string>

namespace engine_test {

inline int ExceptionCode(const std::function<void()>& action, std::string* text = nullptr) {
    try {
        action();
    } catch (const TOrvelException& e) {
        if (text != nullptr) {
            *text = e.GetText();
        }
        return e.GetCode();
    }
    return 0;
}

}  // namespace engine_test
