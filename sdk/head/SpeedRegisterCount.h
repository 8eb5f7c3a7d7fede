// How many register bytes of a speed-register row a head uses, and whether they repeat once per
// pre-amp gain (Micro::GetRegisterCount): the rule per head model, and the narrow question the
// INI source's register reader asks of a head controller that knows it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "settings/HeadProducts.h"

struct TSpeedRegisterCount {
    int32_t count = 0;
    bool perGain = false;
};

namespace SpeedRegisterCountRule {

struct TModelCount {
    int32_t productId;
    TSpeedRegisterCount registers;
};

inline constexpr std::array kModelCounts{
    TModelCount{HeadProducts::kTirel, {14, true}},
    TModelCount{HeadProducts::kPemrin, {14, true}},
    TModelCount{HeadProducts::kBrenta, {12, true}},
    TModelCount{HeadProducts::kKolm, {12, true}},
    TModelCount{HeadProducts::kYsolt, {12, false}},
    TModelCount{HeadProducts::kUSBQuell, {16, false}},
    TModelCount{HeadProducts::kOvida, {18, false}},
    TModelCount{HeadProducts::kVexaUltra, {21, true}},
    TModelCount{HeadProducts::kVexaUltra2, {21, true}},
    TModelCount{HeadProducts::kYsoltCCD, {21, false}},
    TModelCount{HeadProducts::kKolmXL, {27, false}},
};

inline constexpr int32_t kDefaultCount = 43;

// Models whose registers repeat per pre-amp gain whatever else holds.
constexpr bool IsPerGainModel(int32_t productId) {
    const auto found = std::find_if(
        kModelCounts.begin(), kModelCounts.end(),
        [productId](const TModelCount& model) { return model.productId == productId; });
    return found != kModelCounts.end() && found->registers.perGain;
}

constexpr bool IsLetterModel(char modelLetter) {
    return modelLetter == 'J' || modelLetter == 'K' || modelLetter == 'j' || modelLetter == 'k';
}

}  // namespace SpeedRegisterCountRule

// The register count of a head whose controller has described its temperature ADC: 14 for a
// PCI head of model letter J or K (per gain from structure version 10, or on a per-gain model)
// and for Tirel and Pemrin heads; the model's own count otherwise (Kolm-L heads: 27, or 21 per gain
// from version 42); 43 for every other head.
constexpr TSpeedRegisterCount SpeedRegisterCountFor(int32_t productId, bool usb, char modelLetter,
                                                    int32_t version) {
    using namespace SpeedRegisterCountRule;
    if (IsLetterModel(modelLetter) && !usb) {
        return {14, version > 9 || IsPerGainModel(productId)};
    }
    if (HeadProducts::IsKolmL(productId)) {
        return version >= 42 ? TSpeedRegisterCount{21, true} : TSpeedRegisterCount{27, false};
    }
    const auto found = std::find_if(
        kModelCounts.begin(), kModelCounts.end(),
        [productId](const TModelCount& model) { return model.productId == productId; });
    return found != kModelCounts.end() ? found->registers
                                       : TSpeedRegisterCount{kDefaultCount, false};
}

// Implemented by head controllers that know the register count of their head (the count is 0
// while the head's temperature ADC is not described).
class ISpeedRegisterCount {
public:
    virtual ~ISpeedRegisterCount() = default;

    virtual TSpeedRegisterCount GetRegisterCount(char modelLetter, int32_t version) = 0;
};
