// The temperature device over an independent reader and writer.
#include "head/TemperatureIndependentReaderWriter.h"

#include "head/ReaderWriter.h"

namespace {

// Hands each temperature operation to one borrowed reader or writer object and reduces its result
// to 0 or 1, with both reads sharing a helper that is given the reader to use.
constexpr int32_t kDone = 0;
constexpr int32_t kFailed = 1;

}  // namespace

TTemperatureIndependentReaderWriter::TTemperatureIndependentReaderWriter(IReader* reader,
                                                                         IWriter* writer,
                                                                         IReader* setPointReader)
    : mp_reader(reader), mp_writer(writer), mp_setPointReader(setPointReader) {}

int32_t TTemperatureIndependentReaderWriter::SetTemperature(double value) {
    if (mp_writer == nullptr) {
        return kFailed;
    }
    const OrvelUtility::TAutoOrvelCriticalSection lock(&m_criticalSection);
    return mp_writer->Write(value) == 0 ? kDone : kFailed;
}

int32_t TTemperatureIndependentReaderWriter::GetSetPoint(double* out) {
    return ReadThrough(mp_setPointReader, out);
}

int32_t TTemperatureIndependentReaderWriter::GetTemperature(double* out) {
    return ReadThrough(mp_reader, out);
}

int32_t TTemperatureIndependentReaderWriter::ReadThrough(IReader* reader, double* out) {
    // Tested before the lock is taken, so a call without a reader does not wait for a transfer in
    // progress.
    if (reader == nullptr) {
        return kFailed;
    }
    const OrvelUtility::TAutoOrvelCriticalSection lock(&m_criticalSection);
    // Every nonzero result becomes 1, so a caller cannot tell a failed read from a missing reader.
    return reader->Read(out) == 0 ? kDone : kFailed;
}
