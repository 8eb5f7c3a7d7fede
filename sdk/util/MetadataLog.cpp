// Line format of the frame metadata log: which values a metadata version carries and how each
// is written.
#include "util/MetadataLog.h"

#include <array>

namespace {

// Turns the metadata record's current values into one text line per call. The constructor settles
// the switches and file name before it opens the file; each LogFrameMetadata call then reads the
// version early, since it decides which private writers add fields to the same stream. Those
// writers use mRecord unchecked, relying on the null test in LogFrameMetadata.
constexpr TTextLogFile::SwitchKeys kSwitchKeys = {"LogMetadata", "HexMetadata", 1,
                                                  "EditableMetadataLog"};

// Control data and FIFO level exist from this version on...
constexpr uint16_t kFirstVersionWithControlData = 1;
// ...and the missed-trigger count from this one.
constexpr uint16_t kFirstVersionWithMissedTriggers = 4;

constexpr std::size_t kIrigSize = 16;

}  // namespace

TMetadataLog::TMetadataLog(const char* iniPath, int cameraIndex, const IFrameMetadata* record)
    : mCameraIndex(cameraIndex), mRecord(record) {
    ReadSwitches(iniPath, kSwitchKeys);
    SetFileName("MetadataLog%d.txt", cameraIndex);
    if (IsEnabled()) {
        Open();
    }
}

void TMetadataLog::LogFrameMetadata() {
    if (!IsEnabled() || mRecord == nullptr) {
        return;
    }
    Line line(*this);
    std::ostream& stream = line.Stream();
    stream << ": Camera(";
    WriteDecimal(stream, mCameraIndex, 0);
    stream << "): ";

    int length = 0;
    // Starts at 0 because GetValue leaves its target untouched when no block is stored, so a
    // missing count prints as zero.
    uint64_t frameCount = 0;
    uint64_t tickCount = 0;
    mRecord->GetValue(FrameMetadataKind::kVersion, &mVersion, &length);
    mRecord->GetValue(FrameMetadataKind::kFrameCount, &frameCount, &length);
    mRecord->GetValue(FrameMetadataKind::kTickCount, &tickCount, &length);

    stream << "{Version = ";
    WriteNumber(stream, mVersion, 2);
    stream << ", FrameCount = ";
    WriteNumber(stream, frameCount, 8);
    stream << ", TickCount = ";
    WriteNumber(stream, tickCount, 8);
    // Version 0 gets neither optional group, versions 1 to 3 get this one, and 4 upwards gets the
    // missed-trigger count as well.
    if (mVersion >= kFirstVersionWithControlData) {
        WriteVersionOneFields(stream);
    }
    if (mVersion >= kFirstVersionWithMissedTriggers) {
        WriteMissedTriggerCount(stream);
    }
    WriteIrig(stream);
    stream << '}';
}

void TMetadataLog::WriteVersionOneFields(std::ostream& stream) const {
    int length = 0;
    uint16_t controlData = 0;
    uint32_t fifoLevel = 0;
    mRecord->GetValue(FrameMetadataKind::kControlData, &controlData, &length);
    mRecord->GetValue(FrameMetadataKind::kFifoLevel, &fifoLevel, &length);
    stream << ", ControlData = ";
    WriteNumber(stream, controlData, 2);
    stream << ", FIFOLevel = ";
    WriteNumber(stream, fifoLevel, 4);
}

void TMetadataLog::WriteMissedTriggerCount(std::ostream& stream) const {
    int length = 0;
    uint16_t missedTriggers = 0;
    mRecord->GetValue(FrameMetadataKind::kMissedTriggerCount, &missedTriggers, &length);
    stream << ", MissedTriggerCount = ";
    WriteNumber(stream, missedTriggers, 2);
}

void TMetadataLog::WriteIrig(std::ostream& stream) const {
    // The array's size must equal the 16 of GetIrig's fixed-extent span, or the call does not
    // compile.
    std::array<uint8_t, kIrigSize> irig{};
    int length = 0;
    mRecord->GetIrig(FrameMetadataKind::kIrig, irig, &length);
    // One "0x" for the whole block; the bytes follow last first, in the stream's base, unpadded.
    stream << (Hex() ? ", IRIG = 0x" : ", IRIG =");
    // Testing before decrementing takes the unsigned index from 15 down to 0 without wrapping.
    for (std::size_t i = irig.size(); i-- > 0;) {
        // The unary plus promotes the byte to int; without it, 65 would print as the character A.
        stream << ' ' << +irig[i];
    }
}
