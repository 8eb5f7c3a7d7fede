// Internal entry points for diagnostics, frame time stamps and the temperature monitor: the SDK
// log's severity, the stored time stamp of a frame, and whether the current camera's temperature
// is judged against a set point and within which tolerance. The two entry points of the registry
// of systems in use are exported and declared in orvelsdk.h.
#pragma once

#include <cstdint>

extern "C" {
// The SDK log's maximum severity, 0 (none) to 6 (verbose); 20066 outside, logger unchanged.
unsigned int ovsys_SetLogSeverity(int32_t severity);
// The stamp of frame `frame` of the current camera's acquisition and the count of frames stamped
// so far: 20002; 20992 when the device keeps no stamps (always on PCI), 20001 without a stamp
// table, 20156 for a frame no longer or not yet stored; 20075 not initialised; 20066/20067 for a
// null count/stamp.
unsigned int ovsys_GetFrameTimeStamp(uint32_t* count, uint64_t* stamp, uint32_t frame);
// 1 when the current camera's readings are compared with its set point, 0 when with the previous
// reading. The flag is 1 and the answer 20075 on a slot that is not initialised; 20066 for null.
unsigned int ovsys_HasTemperatureSetPoint(int32_t* flag);
// Degrees within which a reading counts as stable: 2.5, 1.5 without a set point, 0.0001 with
// bit 0x10 of detector.ini's System/Debug. 2.5 and 20075 on a slot that is not initialised;
// 20066 for null.
unsigned int ovsys_GetTemperatureTolerance(float* tolerance);
}
