// The AFE page and the speed PAG state page, read and written field by field.
#include "head/HeadStructureCopiedPages.h"

#include "settings/HeadStructureReader.h"
#include "settings/HeadStructureWriter.h"

namespace HeadStructureCopiedPages {

// Each page goes through the same three steps: wrap the span in a reader or writer, check that it
// holds the page's full byte count, then move the fields at fixed byte offsets. A Read and its
// Write repeat the same offsets and widths, so a change to one must be made in the other or the
// values no longer survive a round trip.
bool ReadAFEPage(std::span<const uint8_t> page, THeadDescription& description) {
    const THeadStructureReader reader(page);
    if (!reader.Holds(kAFEPageBytes)) {
        return false;
    }
    description.DeltaX = reader.Read<uint8_t>(88);
    description.DeltaY = reader.Read<uint8_t>(89);
    description.Options = reader.Read<uint8_t>(90);
    // The two 16-bit fields sit at odd offsets with no padding, covering bytes 91-92 and 93-94,
    // which is why the next field starts at 95.
    description.AutoEMGainLevel = reader.Read<uint16_t>(91);
    description.AutoEMGainWindow = reader.Read<uint16_t>(93);
    description.AutoEMGainControl = reader.Read<uint8_t>(95);
    return true;
}

bool WriteAFEPage(const THeadDescription& description, std::span<uint8_t> page) {
    const THeadStructureWriter writer(page);
    if (!writer.Holds(kAFEPageBytes)) {
        return false;
    }
    // The cast drops everything above 8 bits: a DeltaX of 300 is stored as 44 and reads back as
    // 44. Bytes 0 to 87 are not written here.
    writer.Write<uint8_t>(88, static_cast<uint8_t>(description.DeltaX));
    writer.Write<uint8_t>(89, static_cast<uint8_t>(description.DeltaY));
    writer.Write<uint8_t>(90, description.Options);
    writer.Write<uint16_t>(91, description.AutoEMGainLevel);
    writer.Write<uint16_t>(93, description.AutoEMGainWindow);
    writer.Write<uint8_t>(95, description.AutoEMGainControl);
    return true;
}

bool ReadSpeedPAGStatePage(std::span<const uint8_t> page, THeadDescription& description) {
    const THeadStructureReader reader(page);
    if (!reader.Holds(kSpeedPAGStatePageBytes)) {
        return false;
    }
    // The 24 floats of 4 bytes fill bytes 0 to 95, so the calibration starts at 96.
    reader.ReadTable(description.SpeedPAGState, 0);
    description.BaselineTempCalibration = reader.Read<float>(96);
    return true;
}

bool WriteSpeedPAGStatePage(const THeadDescription& description, std::span<uint8_t> page) {
    const THeadStructureWriter writer(page);
    if (!writer.Holds(kSpeedPAGStatePageBytes)) {
        return false;
    }
    writer.WriteTable(description.SpeedPAGState, 0);
    writer.Write<float>(96, description.BaselineTempCalibration);
    return true;
}

}  // namespace HeadStructureCopiedPages
