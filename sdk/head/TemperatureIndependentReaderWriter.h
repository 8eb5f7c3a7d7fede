// The temperature device built from an independent reader of the sensor temperature, a writer of
// the cooling target and an optional reader of the set point.
#pragma once

#include <cstdint>

#include "head/TemperatureDevice.h"
#include "util/CriticalSection.h"

class IReader;
class IWriter;

// Each operation holds the device's lock around its one transfer, so the temperature thread and
// API calls never interleave on the head; the reader's own lock nests inside it.
class TTemperatureIndependentReaderWriter final : public ITemperatureDevice {
public:
    // None of them is owned; they must outlive the device. Any may be null: an operation without
    // its object fails (1) without locking. No bus traffic.
    TTemperatureIndependentReaderWriter(IReader* reader, IWriter* writer,
                                        IReader* setPointReader = nullptr);
    TTemperatureIndependentReaderWriter(const TTemperatureIndependentReaderWriter&) = delete;
    TTemperatureIndependentReaderWriter& operator=(const TTemperatureIndependentReaderWriter&) =
        delete;

    // Through the writer. An exception of the writer or reader passes to the caller, the lock
    // released.
    int32_t SetTemperature(double value) override;
    // Through the set-point reader.
    int32_t GetSetPoint(double* out) override;
    // Through the temperature reader.
    int32_t GetTemperature(double* out) override;

private:
    int32_t ReadThrough(IReader* reader, double* out);

    IReader* mp_reader;
    IWriter* mp_writer;
    IReader* mp_setPointReader;
    OrvelUtility::TOrvelCriticalSection m_criticalSection;
};
