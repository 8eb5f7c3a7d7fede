// The single-file spooler: every image in a raw file of its own, "<stem>%010u.dat", holding the
// pixels as little-endian integers of the file's width U (T is the width in memory).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "acquisition/ImageIndexSet.h"
#include "acquisition/LegacySpooler.h"
#include "platform/WriteBehind.h"

template <typename T, typename U>
class TSingleSpooler final : public TLegacySpooler<T> {
public:
    // With `resume` the count starts at the number of files that exist for indices 0, 1, 2, …
    TSingleSpooler(const char* fileStem, bool resume);

    // False when the file cannot be made or written whole (a full disk, a missing folder).
    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    bool GetImageFileSize(uint32_t index, uint32_t& size) override;
    // True when a file of that name exists, of this series or an earlier one.
    bool IsImageSpooled(uint32_t index) override;
    // Only images written in this series: a file left by an earlier series is another image.
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    void GetFileStem(char* out) override;
    // Every file is complete when WriteImage returns; lets go of the files kept for write-behind.
    void Finish() override { mWriteBehind.Release(); }
    uint32_t GetNumberOfImages() override;
    void Reset() override;

    // "<stem>%010u.dat".
    std::string FileName(uint32_t index) const;

private:
    bool WrittenInSeries(uint32_t index);

    const std::string mp_fileStem;
    std::mutex mMutex;
    uint32_t miNumberOfImages = 0;
    TImageIndexSet mWritten;    // images written since construction or Reset
    bool mbResumed = false;     // the count came from files on disk
    TWriteBehind mWriteBehind;  // the latest files: disk writes started, cache let go later
};

extern template class TSingleSpooler<uint8_t, uint8_t>;
extern template class TSingleSpooler<uint16_t, uint16_t>;
extern template class TSingleSpooler<uint16_t, uint32_t>;
extern template class TSingleSpooler<uint32_t, uint32_t>;
extern template class TSingleSpooler<uint32_t, uint16_t>;
