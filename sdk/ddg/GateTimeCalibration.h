// Corrections of intensified heads' gate and pulse times (picoseconds) with the heads'
// calibration data: the gate table of the USB Quell head's structure for delay-generator times,
// and the intensifier record's optical fit for the gater's times. A correction that cannot be
// made returns the time unchanged.
#pragma once

#include <cstdint>

#include "ddg/CameraItemSource.h"

// The camera type whose delay-generator times the gate table corrects.
inline constexpr int32_t kGateTableCameraType = 15;

// Reads the current camera's EPROMVersion (item 2) into `revision`; returns the item read's
// result code (revision 0 when it failed).
uint32_t GetCalibrationTableRevision(ICameraItemSource& items, int32_t& revision);

// The delay-generator time corrected with the current camera's gate table: with the four-value
// table from `revision` 31 on (abscissas chosen by `firstTable`, else `calibrationMode`), with
// the midpoints of the five-value table below. Works in single precision like the head; a
// result below 1 ps is 0. `time` unchanged for another camera type, a table of fewer than 4 or
// more than 25 rows, a failed item read, a time below the table or a result that is not a
// number.
uint64_t ConvertGateTimeByCalibrationTables(ICameraItemSource& items, int32_t revision,
                                            uint64_t time, bool firstTable, bool calibrationMode);

// A gater time corrected with the intensifier record's optical fit (double precision): the
// fitted quadratic inside the table, the last row's offset above it. `time` unchanged for a
// table of fewer than 4 rows, a failed item read (also a record without a fit), a time below the
// table or a result that is not a number.
double ConvertIntensifierGateTime(ICameraItemSource& items, double time);
