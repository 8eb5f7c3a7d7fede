// A hand-driven microsecond clock for the thermal model, so the simulator tests can step time
// exactly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sim/head/ThermalModel.h"

namespace OrvelSimTest {

class FakeClock {
public:
    OrvelSim::ThermalModel::Clock Function() const {
        return [now = mNow] { return now->load(); };
    }
    void AdvanceSeconds(double seconds) { *mNow += static_cast<uint64_t>(seconds * 1e6); }

private:
    std::shared_ptr<std::atomic<uint64_t>> mNow = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace OrvelSimTest
