// The centred-readout rule of an all-ports Kolm-XL readout.
#include "api/CentredReadoutArea.h"

#include "api/CameraSlots.h"
#include "util/ResultCodes.h"

namespace {

// One direction of the rule about the centre line `half` (detector size / 2).
struct TCentredSpan {
    // Pixel positions count from 1 and both ends belong to the area, hence the + 1 in its size.
    int64_t bin;
    int64_t start;
    int64_t end;
    int64_t half;

    bool BinFitsBothHalves() const { return bin <= (end - start + 1) / 2; }
    bool StartsBeforeCentre() const { return start <= half; }
    bool EndsAfterCentre() const { return end > half; }
    // `half` is the last pixel of the lower side. For a 2048-pixel direction it is 1024, so 1001
    // to 1048 gives 24 pixels on each side, while 1001 to 1050 gives 24 against 26 and fails.
    bool HalvesEqual() const { return half - start + 1 == end - half; }
    // Divides by `bin`, so the bin < 1 tests must come first. With 24 pixels a side, bin 8 passes
    // and bin 16 leaves 8 over.
    bool HalfInWholeBins() const { return (half - start + 1) % bin == 0; }
};

}  // namespace

uint32_t CheckCentredReadoutArea(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend,
                                 int32_t vstart, int32_t vend) {
    Micro* const micro = CurrentMicro();
    const TAcqData* const settings = CurrentAcqData();
    if (micro == nullptr || settings == nullptr || !micro->IsMultiPortReadout()) {
        return kResultSuccess;
    }
    const TCentredSpan columns{hbin, hstart, hend, settings->no_horizontal_pixels / 2};
    const TCentredSpan rows{vbin, vstart, vend, settings->no_vertical_pixels / 2};
    // Binnings are at least 1 here: SetImage and SetFullImage test them first.
    if (columns.bin < 1 || !columns.BinFitsBothHalves()) {
        return kResultParameter1Invalid;
    }
    if (rows.bin < 1 || !rows.BinFitsBothHalves()) {
        return kResultParameter2Invalid;
    }
    if (!columns.StartsBeforeCentre()) {
        return kResultParameter3Invalid;
    }
    if (!columns.EndsAfterCentre()) {
        return kResultParameter4Invalid;
    }
    if (!rows.StartsBeforeCentre()) {
        return kResultParameter5Invalid;
    }
    if (!rows.EndsAfterCentre()) {
        return kResultParameter6Invalid;
    }
    if (!columns.HalvesEqual()) {
        return kResultParameter3Invalid;
    }
    if (!rows.HalvesEqual()) {
        return kResultParameter5Invalid;
    }
    // One side is enough to test here, because the halves are already known to be equal. A bin can
    // pass the earlier size test and still fail this one.
    if (!columns.HalfInWholeBins()) {
        return kResultParameter1Invalid;
    }
    if (!rows.HalfInWholeBins()) {
        return kResultParameter2Invalid;
    }
    return kResultSuccess;
}
