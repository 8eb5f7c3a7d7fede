// The count-conversion sensitivities a simulated head's structure carries: a table of the shape
// the SDK's count conversion of that product has (8 × 3 × 2 for products 17, 18 and 26, else
// 4 × 3 × 2), all 0 until the description gives them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/CountConvert.h"
#include "settings/SensitivityTable.h"

namespace OrvelSim {

class SimulatedSensitivityTable final : public TCountConvert, public ISensitivityTable {
public:
    static constexpr int32_t kGains = 3;
    static constexpr int32_t kStates = 2;

    explicit SimulatedSensitivityTable(int32_t productId)
        : mRows(productId == 17 || productId == 18 || productId == 26 ? 8 : 4),
          mValues(static_cast<std::size_t>(mRows * kGains * kStates), 0.0f) {}
    // The table of product `productId` holding `values` (in Values()' order) where they fit.
    SimulatedSensitivityTable(int32_t productId, const std::vector<float>& values)
        : SimulatedSensitivityTable(productId) {
        std::copy_n(values.begin(), std::min(values.size(), mValues.size()), mValues.begin());
    }

    TSensitivityShape GetSensitivityShape() const override { return {mRows, kGains, kStates}; }

    int32_t SetSensitivity(float value, int32_t i, int32_t j, int32_t k) override {
        if (!Contains(i, j, k) || !(value >= 0.0f)) {
            return 1;
        }
        mValues[Index(i, j, k)] = value;
        return 0;
    }

    float GetSensitivity(int32_t i, int32_t j, int32_t k) const override {
        return Contains(i, j, k) ? mValues[Index(i, j, k)] : 0.0f;
    }

    std::size_t Size() const { return mValues.size(); }
    // Every value, last index fastest.
    const std::vector<float>& Values() const { return mValues; }

private:
    bool Contains(int32_t i, int32_t j, int32_t k) const {
        return i >= 0 && i < mRows && j >= 0 && j < kGains && k >= 0 && k < kStates;
    }
    static std::size_t Index(int32_t i, int32_t j, int32_t k) {
        return static_cast<std::size_t>((i * kGains + j) * kStates + k);
    }

    const int32_t mRows;
    std::vector<float> mValues;
};

}  // namespace OrvelSim
