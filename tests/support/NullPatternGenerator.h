// A slot pattern generator that does nothing and loads everything: the base of the tests'
// generators, which override only what they record.
#pragma once

#include <cstdint>

#include "pattern/PatternGeneratorProgram.h"

namespace OrvelTest {

class NullPatternGenerator : public IPatternGeneratorProgram {
public:
    void Release() override {}
    void Allocate(int32_t) override {}
    int32_t LoadChannelPatterns(int32_t, const char*, const char*) override { return kLoaded; }
    int32_t LoadMasterFile(const char*, const char*) override { return kLoaded; }
    int32_t GetVSAllWordCount() const override { return kDefaultVSAllWordCount; }
    void SetSecondTimingCode(int32_t) override {}
    void SetAcquisitionMode(int32_t) override {}
    void SetExposureTime(float) override {}
    void SetShutterTimes(float, float) override {}
    void SetVSTimingCode(int32_t) override {}
    void SetSpeedKey(const char*) override {}
    void SetHorizontalSpeed(float) override {}
    void SetSpeedKeySuffix(const char*) override {}
    int32_t Build(TAcqData&) override { return 0; }
    int32_t BuildLoopPrograms() override { return 0; }
};

}  // namespace OrvelTest
