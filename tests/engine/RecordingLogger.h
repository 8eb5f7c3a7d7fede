// A log sink for engine tests that keeps every text it is given.
#pragma once

#include "engine/Logger.h"

#include <string>
#include <vector>

namespace engine_test {

class TRecordingLogger : public TLogger {
public:
    int32_t Log(const char* text) override {
        mTexts.emplace_back(text);
        return 0;
    }

    std::vector<std::string> mTexts;
};

}  // namespace engine_test
