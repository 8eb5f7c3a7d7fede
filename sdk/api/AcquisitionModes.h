// The acquisition modes (0 to 10) and trigger modes (0 to 13) as the acquisition set-up calls
// treat them. Modes have no names of their own here; the constants say what the calls rely on.
#pragma once

#include <cstdint>

namespace AcquisitionModes {

inline constexpr int32_t kLastMode = 10;
inline constexpr int32_t kSingleScan = 1;
inline constexpr int32_t kAccumulate = 2;
inline constexpr int32_t kKineticSeries = 3;
// Modes 5 and 7 fill the acquisition memory: their series is as long as the memory holds.
inline constexpr int32_t kMemoryFill = 5;
// Frame-transfer variants: 6 of 2 and 3 (TimeScanAcqMode tells which), 7 of 5.
inline constexpr int32_t kFrameTransfer = 6;
inline constexpr int32_t kFrameTransferMemoryFill = 7;
// Never accepted.
inline constexpr int32_t kRefusedMode = 8;
// One frame per image without cycle times; on heads outside the Vexa family the head runs one
// image more than the caller asked for.
inline constexpr int32_t kSingleFrameSeries = 9;
// Refused on Vexa-family heads.
inline constexpr int32_t kVexaRefusedMode = 0;
// Taken as 6.
inline constexpr int32_t kFrameTransferAlias = 11;

constexpr bool FillsMemory(int32_t mode) {
    return mode == kMemoryFill || mode == kFrameTransferMemoryFill;
}

constexpr bool HasSingleFrameImages(int32_t mode) {
    return FillsMemory(mode) || mode == kSingleFrameSeries;
}

}  // namespace AcquisitionModes

namespace TriggerModes {

inline constexpr int32_t kLastMode = 13;
// The plain external trigger that frame transfer turns into its variant 11, and back.
inline constexpr int32_t kExternal = 7;
inline constexpr int32_t kFrameTransferExternal = 11;
// Applies the stored ring of exposure times again.
inline constexpr int32_t kExposureRing = 10;

}  // namespace TriggerModes
