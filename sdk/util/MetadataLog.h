// The frame metadata log of one USB camera: a line per frame whose metadata the device decoded
// (version, frame and tick counts, control data, FIFO level, missed triggers, IRIG), in
// "MetadataLog<camera>.txt"; and the narrow view of the device's metadata record it reads.
#pragma once

#include <cstdint>
#include <span>

#include "util/TextLogFile.h"

// What the log reads of the USB camera device's per-frame metadata record (TFrameMetadata of
// the device transport, which implements this view). Kinds are those of FrameMetadataKind.
class IFrameMetadata {
public:
    virtual ~IFrameMetadata() = default;

    // Copies the last stored block of `kind` (1 to 6) into *value, at most the value's width,
    // sets *length to the block's length and returns 0; with no block of that kind stored the
    // value is untouched and the length 0. Other results: 3 kind 11 or null value, 4 null
    // length, 1 unknown kind (value set to 0).
    virtual int GetValue(int kind, uint16_t* value, int* length) const = 0;
    virtual int GetValue(int kind, uint32_t* value, int* length) const = 0;
    virtual int GetValue(int kind, uint64_t* value, int* length) const = 0;

    // Kind 11: copies the frame's 16 IRIG bytes (zeros when it had none), sets *length and
    // returns 0. Other kinds: zeros, length 0, result 2. Null length: 4.
    virtual int GetIrig(int kind, std::span<uint8_t, 16> irig, int* length) const = 0;
};

namespace FrameMetadataKind {
inline constexpr int kTickCount = 1;
inline constexpr int kFrameCount = 2;
inline constexpr int kVersion = 3;
inline constexpr int kControlData = 4;
inline constexpr int kFifoLevel = 5;
inline constexpr int kMissedTriggerCount = 6;
inline constexpr int kIrig = 11;
}  // namespace FrameMetadataKind

class TMetadataLog : public TTextLogFile {
public:
    // Reads LogMetadata, HexMetadata (default on) and EditableMetadataLog from section "System"
    // of `iniPath` and, when LogMetadata is on, opens "MetadataLog<cameraIndex>.txt" in the
    // working directory. `record` belongs to the device and must outlive the log.
    TMetadataLog(const char* iniPath, int cameraIndex, const IFrameMetadata* record);

    // Writes one line for the frame whose metadata the record holds now (nothing when the log
    // is off or there is no record). A record without a version keeps the previous line's.
    void LogFrameMetadata();

private:
    void WriteVersionOneFields(std::ostream& stream) const;
    void WriteMissedTriggerCount(std::ostream& stream) const;
    void WriteIrig(std::ostream& stream) const;

    const int mCameraIndex;
    const IFrameMetadata* const mRecord;
    uint16_t mVersion = 0;
};
