// GetMaximumBinning and GetMinimumImageLength: the readout limits of the current camera, from its
// stored settings and head controller alone (no camera traffic, no lock). A slot set up by
// InitializeDevice alone answers like an initialised one.
#include <algorithm>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "head/ImageBinningLimits.h"

namespace {

constexpr int kLastLimitedReadMode = 4;
constexpr int kHorizontal = 0;
constexpr int kVertical = 1;
constexpr int32_t kKolmXLSinglePortLength = 2;
constexpr int32_t kKolmXLMultiPortLength = 4;

// The Kolm XL answer depends on the port mode alone; other heads go through TImageBinningLimits
// with the stored settings and the product ID. productId starts at 0, so the limits get a defined
// value even if the call leaves it alone.
int32_t MinimumImageLengthOf(Micro& micro, const TAcqData& settings) {
    if (micro.IsKolmXL()) {
        return micro.IsMultiPortReadout() ? kKolmXLMultiPortLength : kKolmXLSinglePortLength;
    }
    int32_t productId = 0;
    micro.GetProductID(productId);
    return TImageBinningLimits(settings, productId).MinimumImageLength();
}

// Without bVexa the answer is a fixed limit. Otherwise it is the width divided by the shortest
// image length, rounded down: 1002 pixels with a minimum of 4 give 250.
int32_t MaximumHorizontalBinning(const TAcqData& settings) {
    if (settings.bVexa == 0) {
        return TImageBinningLimits::kFixedHorizontalBinning;
    }
    // The nested call writes its own records; only its value counts.
    int minimum = 1;
    // The status is dropped: if the call refuses, minimum keeps its 1 and the full width is the
    // answer. The max below keeps a zero or negative length out of the division.
    GetMinimumImageLength(&minimum);
    return settings.no_horizontal_pixels / std::max(minimum, 1);
}

// Multi-port readout halves the limit, rounding down: 1025 rows give 512.
int32_t MaximumVerticalBinning(const Micro& micro, const TAcqData& settings) {
    const int32_t rows = settings.no_vertical_pixels;
    return micro.IsMultiPortReadout() ? rows / 2 : rows;
}

}  // namespace

unsigned int GetMinimumImageLength(int* MinImageLength) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: MinImageLength[%p ]\n", static_cast<void*>(MinImageLength));
        // Either pointer may be null here; both are dereferenced only once RequireSlotRecords has
        // passed.
        Micro* const micro = CurrentMicro();
        const TAcqData* const settings = CurrentAcqData();
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(1, MinImageLength != nullptr)) {
            *MinImageLength = MinimumImageLengthOf(*micro, *settings);
        }
        return call.Finish("Result: ui ret[ %u ]  minimum[ %d ]\n", call.GetResult(),
                           MinImageLength != nullptr ? *MinImageLength : 0);
    });
}

unsigned int GetMaximumBinning(int ReadMode, int HorzVert, int* MaxBinning) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: ReadMode[ %d ]  HorzVert[ %d ]  MaxBinning[%p ]\n", ReadMode, HorzVert,
                    static_cast<void*>(MaxBinning));
        const Micro* const micro = CurrentMicro();
        const TAcqData* const settings = CurrentAcqData();
        // The output pointer is checked first, so a null pointer together with a bad ReadMode
        // answers 20068, not 20066. ReadMode is checked for its range only; it does not change the
        // limit.
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(3, MaxBinning != nullptr) &&
            call.RequireParameter(1, ReadMode >= 0 && ReadMode <= kLastLimitedReadMode) &&
            call.RequireParameter(2, HorzVert == kHorizontal || HorzVert == kVertical)) {
            *MaxBinning = HorzVert == kHorizontal ? MaximumHorizontalBinning(*settings)
                                                  : MaximumVerticalBinning(*micro, *settings);
        }
        return call.Finish("Result: ui ret[ %u ]  maxBinning[ %d ]\n", call.GetResult(),
                           MaxBinning != nullptr ? *MaxBinning : 0);
    });
}
