// The USB medium's byte image of the head structure: the page map that both the load and the
// write side walk, and the decoding and encoding of each mapped page.
#include <algorithm>
#include <array>

#include "head/HeadData.h"
#include "head/HeadStructureCopiedPages.h"
#include "head/HeadStructureLayout.h"
#include "head/SpeedRegisterPageWalk.h"
#include "settings/HeadProducts.h"

namespace {

// When a step of the page map applies.
enum class StepCondition : uint8_t {
    Always,
    LongStructure,
    // Two steps carry this condition, one before and one after the intensifier step, so it puts
    // two speed-register pages on the map.
    VexaUltra,
    IntensifiedHead,  // products 9 and 15
    TirelOrPemrin,
    SecondOutput,  // two sensor outputs on a long-structure head
    // Marks a place where the position may move without a page being added. MapUSBStructure
    // catches this step before it would test the condition.
    ReservedOutputPage,
    USBPlatform,
    // Page count and version must both pass: a 20-page structure at version 29 gets none of the
    // five pages under this condition. The limits of the next three conditions rise in both
    // values, so a head that meets a later one also meets those before it.
    ExtendedBlocks,   // more than 16 pages, version 30 on
    DynamicOffset,    // more than 21 pages, version 34 on
    TimingChip,       // more than 28 pages, version 35 on
    ClockConfig,      // more than 31 pages, version 37 on
    HighCapacityPAG,  // Kolm-L from version 43
};

// One row of the page map. The rows are relative, so a page's offset depends on which earlier rows
// applied to this head; inserting, removing or reordering a row moves every page after it, for the
// load and the write alike.
struct MapStep {
    StepCondition condition;
    // Counted in strides, not bytes. A value above 1 leaves a gap of unmapped pages: if the
    // dynamic-offset page is page p, R2HV is p+2, the timing-chip register page p+3 and the
    // shorten page p+10.
    int32_t advance;  // pages the position moves on before this step's page
    THeadPageKind kind;
    // Picks the gain table, 0 to 2. The speed-register rows all hold 0 here, and the image encoder
    // replaces that with the amplifier it gets from the page walk.
    int32_t index;
};

// The steps in image order. A step whose condition fails does not move the position. Whose
// records a speed-register page holds is not the step's business: see SpeedRegisterPageWalk.h.
constexpr std::array kSteps{
    MapStep{StepCondition::Always, 0, THeadPageKind::Identity, 0},
    MapStep{StepCondition::Always, 1, THeadPageKind::Description, 0},
    MapStep{StepCondition::Always, 1, THeadPageKind::GainTable, 0},
    MapStep{StepCondition::Always, 1, THeadPageKind::GainTable, 1},
    MapStep{StepCondition::Always, 1, THeadPageKind::GainTable, 2},
    MapStep{StepCondition::Always, 1, THeadPageKind::HROffset, 0},
    MapStep{StepCondition::LongStructure, 1, THeadPageKind::SpeedRegisters, 0},
    MapStep{StepCondition::VexaUltra, 1, THeadPageKind::SpeedRegisters, 0},
    MapStep{StepCondition::IntensifiedHead, 1, THeadPageKind::Intensifier, 0},
    MapStep{StepCondition::VexaUltra, 1, THeadPageKind::SpeedRegisters, 0},
    MapStep{StepCondition::TirelOrPemrin, 1, THeadPageKind::AFE, 0},
    MapStep{StepCondition::SecondOutput, 1, THeadPageKind::SpeedRegisters, 0},
    MapStep{StepCondition::ReservedOutputPage, 0, THeadPageKind::Identity, 0},  // no page
    MapStep{StepCondition::USBPlatform, 1, THeadPageKind::SensorVoltage, 0},
    MapStep{StepCondition::Always, 1, THeadPageKind::CDS, 0},
    MapStep{StepCondition::Always, 1, THeadPageKind::FrontEndGain, 0},
    MapStep{StepCondition::Always, 1, THeadPageKind::Gater, 0},
    MapStep{StepCondition::Always, 1, THeadPageKind::GatePoint, 0},
    MapStep{StepCondition::ExtendedBlocks, 1, THeadPageKind::CameraConfig, 0},
    MapStep{StepCondition::ExtendedBlocks, 1, THeadPageKind::XCDS, 0},
    MapStep{StepCondition::ExtendedBlocks, 1, THeadPageKind::XPAGOffset, 0},
    MapStep{StepCondition::ExtendedBlocks, 1, THeadPageKind::AnaloguePreAmp, 0},
    MapStep{StepCondition::ExtendedBlocks, 1, THeadPageKind::Sensitivity, 0},
    MapStep{StepCondition::DynamicOffset, 1, THeadPageKind::DynamicOffset, 0},
    MapStep{StepCondition::TimingChip, 2, THeadPageKind::R2HV, 0},
    MapStep{StepCondition::TimingChip, 1, THeadPageKind::TimingChipRegister, 0},
    MapStep{StepCondition::TimingChip, 7, THeadPageKind::TimingChipShorten, 0},
    MapStep{StepCondition::ClockConfig, 1, THeadPageKind::ClockConfig, 0},
    MapStep{StepCondition::ClockConfig, 2, THeadPageKind::PotsVoltages, 0},
    MapStep{StepCondition::HighCapacityPAG, 1, THeadPageKind::HighCapacityPAG, 0},
};

}  // namespace

// Builds the list of pages this head has by running through kSteps once with a byte position. The
// result depends on the product, the structure version, the page count and the sensor outputs held
// in the record, so these must be set before the map is asked for.
THeadPageMap THeadData::MapUSBStructure() const {
    const int32_t productId = ProductID;
    const int32_t version = Description.EPROMVersion;
    const int32_t pages = GetStructurePageCount();
    // The stride is the distance between page starts and depends on the version; it need not equal
    // kPageBytes. With a stride of 255 the description page starts at byte 255, the first gain
    // table at 510 and the HR offset page at 1275.
    const std::size_t stride = HeadStructureLayout::ImagePageStride(version);
    const auto applies = [&](StepCondition condition) {
        switch (condition) {
            case StepCondition::Always:
                return true;
            case StepCondition::LongStructure:
                return HasLongStructure();
            case StepCondition::VexaUltra:
                return HeadProducts::IsVexaUltra(productId);
            case StepCondition::IntensifiedHead:
                return productId == HeadProducts::kUSBIntensified ||
                       productId == HeadProducts::kUSBQuell;
            case StepCondition::TirelOrPemrin:
                return HeadProducts::IsTirelOrPemrin(productId);
            case StepCondition::SecondOutput:
                // Both parts are needed: a two-output head with a short structure gets no page
                // here, and a long-structure head with one output keeps just the page from the
                // LongStructure step.
                return Description.NoSensorOutputs == 2 && HasLongStructure();
            case StepCondition::ReservedOutputPage:
                return false;  // moved by SkipReservedOutputPage
            case StepCondition::USBPlatform:
                return HeadProducts::IsUSBPlatformProduct(productId);
            case StepCondition::ExtendedBlocks:
                return pages > 16 && version >= 30;
            case StepCondition::DynamicOffset:
                return pages > 21 && version >= 34;
            case StepCondition::TimingChip:
                return pages > 28 && version >= 35;
            case StepCondition::ClockConfig:
                return pages > 31 && version >= 37;
            case StepCondition::HighCapacityPAG:
                return HasHighCapacityPAGBlock();
        }
        // Reached just for a value that is none of the enumerators; such a step is left out and
        // does not move the position.
        return false;
    };

    THeadPageMap map;
    std::size_t position = 0;
    for (const MapStep& step : kSteps) {
        // Tested ahead of applies(), which answers false for this condition: without this branch
        // the step would be dropped and the position would not get its chance to move. The row's
        // advance, kind and index are not used.
        if (step.condition == StepCondition::ReservedOutputPage) {
            SkipReservedOutputPage(position, stride);
            continue;
        }
        if (!applies(step.condition)) {
            continue;
        }
        // The move comes before the page is recorded, so each advance is the distance from the
        // previous mapped page to this one. Identity has advance 0 and therefore lands on byte 0.
        position += static_cast<std::size_t>(step.advance) * stride;
        // The offset is not compared with the image size here. A map can name a page beyond a
        // short image, and the decode and encode functions each test for that.
        map.push_back({step.kind, position, step.index});
    }
    return map;
}

// Hands one mapped page to the decoder of its kind. A page that starts at or beyond the end of the
// image is passed over, which leaves the record's fields for it as they were.
void THeadData::DecodeUSBPage(const THeadPagePlace& place, std::span<const uint8_t> image) {
    if (place.offset >= image.size()) {
        return;
    }
    // The span runs from the page's start to the end of the image, not just to the end of the
    // page, so a block that continues into the next page can be read whole. The decoders must keep
    // to their own length.
    const std::span<const uint8_t> page = image.subspan(place.offset);
    switch (place.kind) {
        case THeadPageKind::Identity:
            DecodeIdentityBlock(page);
            break;
        case THeadPageKind::Description:
            DecodeDescriptionBlock(page);
            break;
        case THeadPageKind::GainTable:
            // The product goes along with the gain and HR offset pages because their form can
            // depend on it; the PCI media pass a fixed value in its place.
            DecodeGainTableBlock(page, place.index, ProductID);
            break;
        case THeadPageKind::HROffset:
            DecodeHROffsetBlock(page, ProductID);
            break;
        case THeadPageKind::SpeedRegisters:
            break;  // decoded after the settings record is derived
        case THeadPageKind::Intensifier:
            // Two decoders share this page, both given the same start. The encoding side has to
            // call the matching pair.
            DecodeIntensifierBlock(page);
            DecodeIntensifierGainBlock(page);
            break;
        case THeadPageKind::AFE:
            HeadStructureCopiedPages::ReadAFEPage(page, Description);
            break;
        case THeadPageKind::SensorVoltage:
            DecodeSensorVoltageBlock(page);
            break;
        case THeadPageKind::CDS:
            DecodeCDSBlock(page);
            DecodeTemperatureControlBytes(page);
            break;
        case THeadPageKind::FrontEndGain:
            DecodeFrontEndGainBlock(page);
            break;
        case THeadPageKind::Gater:
            DecodeGaterBlock(page);
            break;
        case THeadPageKind::GatePoint:
            DecodeGatePointBlock(page);
            break;
        case THeadPageKind::CameraConfig:
            DecodeCameraConfigBlock(page);
            break;
        case THeadPageKind::XCDS:
            DecodeXCDSBlock(page);
            break;
        case THeadPageKind::XPAGOffset:
            DecodeXPAGOffsetBlock(page);
            break;
        case THeadPageKind::AnaloguePreAmp:
            DecodeAnaloguePreAmpBlock(page);
            break;
        case THeadPageKind::Sensitivity:
            // Unlike the other blocks, this one is handed at most kPageBytes. The minimum covers
            // an image that ends inside the page, where first() with a larger count would be
            // undefined.
            DecodeSensitivityBlock(
                page.first(std::min(page.size(), HeadStructureLayout::kPageBytes)));
            break;
        case THeadPageKind::DynamicOffset:
            DecodeDynamicOffsetBlock(page);
            break;
        case THeadPageKind::R2HV:
            DecodeR2HVBlock(page);
            break;
        case THeadPageKind::TimingChipRegister:
            DecodeTimingChipRegisterBlock(page);
            break;
        case THeadPageKind::TimingChipShorten:
            DecodeTimingChipShortenBlock(page);
            break;
        case THeadPageKind::ClockConfig:
            DecodeClockConfigBlock(page);
            break;
        case THeadPageKind::PotsVoltages:
            DecodePotsVoltagesBlock(page);
            break;
        case THeadPageKind::HighCapacityPAG:
            DecodeHighCapacityPAGBlock(page);
            break;
    }
}

// The counterpart of DecodeUSBPage: a kind added to one switch needs its case in the other, or the
// page will be read but never written, or the reverse. Pages that start outside the image are
// skipped here too.
void THeadData::EncodeUSBPage(const THeadPagePlace& place, std::span<uint8_t> image) {
    if (place.offset >= image.size()) {
        return;
    }
    const std::span<uint8_t> page = image.subspan(place.offset);
    switch (place.kind) {
        case THeadPageKind::Identity:
            EncodeIdentityBlock(page);
            break;
        case THeadPageKind::Description:
            EncodeDescriptionBlock(page);
            break;
        case THeadPageKind::GainTable:
            EncodeGainTableBlock(page, place.index, ProductID);
            break;
        case THeadPageKind::HROffset:
            EncodeHROffsetBlock(page, ProductID);
            break;
        case THeadPageKind::SpeedRegisters:
            // Here the index is the amplifier whose records fill the page. The map's own value is
            // always 0, so the caller must set it first, as EncodeUSBStructureImage does.
            EncodeSpeedRegisterBlock(page, place.index);
            break;
        case THeadPageKind::Intensifier:
            EncodeIntensifierBlock(page);
            EncodeIntensifierGainBlock(page);
            break;
        case THeadPageKind::AFE:
            HeadStructureCopiedPages::WriteAFEPage(Description, page);
            break;
        case THeadPageKind::SensorVoltage:
            EncodeSensorVoltageBlock(page);
            break;
        case THeadPageKind::CDS:
            EncodeCDSBlock(page);
            EncodeTemperatureControlBytes(page);
            break;
        case THeadPageKind::FrontEndGain:
            EncodeFrontEndGainBlock(page);
            break;
        case THeadPageKind::Gater:
            EncodeGaterBlock(page);
            break;
        case THeadPageKind::GatePoint:
            EncodeGatePointBlock(page);
            break;
        case THeadPageKind::CameraConfig:
            EncodeCameraConfigBlock(page);
            break;
        case THeadPageKind::XCDS:
            EncodeXCDSBlock(page);
            break;
        case THeadPageKind::XPAGOffset:
            EncodeXPAGOffsetBlock(page);
            break;
        case THeadPageKind::AnaloguePreAmp:
            EncodeAnaloguePreAmpBlock(page);
            break;
        case THeadPageKind::Sensitivity:
            EncodeSensitivityBlock(
                page.first(std::min(page.size(), HeadStructureLayout::kPageBytes)));
            break;
        case THeadPageKind::DynamicOffset:
            EncodeDynamicOffsetBlock(page);
            break;
        case THeadPageKind::R2HV:
            EncodeR2HVBlock(page);
            break;
        case THeadPageKind::TimingChipRegister:
            EncodeTimingChipRegisterBlock(page);
            break;
        case THeadPageKind::TimingChipShorten:
            EncodeTimingChipShortenBlock(page);
            break;
        case THeadPageKind::ClockConfig:
            EncodeClockConfigBlock(page);
            break;
        case THeadPageKind::PotsVoltages:
            EncodePotsVoltagesBlock(page);
            break;
        case THeadPageKind::HighCapacityPAG:
            EncodeHighCapacityPAGBlock(page);
            break;
    }
}

// Builds the complete image in memory without touching the head. Its size comes from the same page
// count that decides which optional pages the map holds, and gaps and bytes that no encoder sets
// stay zero and are written as zeros.
std::vector<uint8_t> THeadData::EncodeUSBStructureImage() {
    std::vector<uint8_t> image(
        static_cast<std::size_t>(GetStructurePageCount()) * HeadStructureLayout::kPageBytes, 0);
    // Pages in image order, so that with the 255-byte stride each page's first byte is the one
    // its own encoder writes, and a block that runs on into the next page leaves that page's own
    // fields to its encoder. The speed-register pages go to the amplifiers as the load hands
    // them out.
    TSpeedRegisterPageWalk walk;
    // The walk declared above lives across the whole loop because the amplifier for a page depends
    // on the speed-register pages handed out before it.
    for (const THeadPagePlace& place : MapUSBStructure()) {
        if (place.kind != THeadPageKind::SpeedRegisters) {
            EncodeUSBPage(place, image);
            continue;
        }
        // A copy, since the map entry is const and its index needs replacing. NextPage must come
        // before the encoding, which needs the amplifier, and PageDone after it, before the next
        // speed-register page is asked for.
        THeadPagePlace page = place;
        page.index = walk.NextPage(RegisterEntryCount);
        EncodeUSBPage(page, image);
        walk.PageDone(RegisterEntryCount, AcqData.number_readout_speeds);
    }
    return image;
}
