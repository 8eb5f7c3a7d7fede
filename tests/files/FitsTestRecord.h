// A claimed FITS writer record for one test, closed and released at the end, and the header of
// a file written from it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "files/FitsWriter.h"
#include "support/FitsFileChecks.h"

namespace OrvelTest {

class FitsTestRecord {
public:
    FitsTestRecord() : mRecord(FitsAllocateRecord()) {}
    ~FitsTestRecord() {
        if (mRecord != nullptr) {
            FitsClose(mRecord);
            FitsReleaseRecord(mRecord);
        }
    }
    FitsTestRecord(const FitsTestRecord&) = delete;
    FitsTestRecord& operator=(const FitsTestRecord&) = delete;

    TFitsWriterRecord* operator->() const { return mRecord; }
    TFitsWriterRecord* get() const { return mRecord; }

private:
    TFitsWriterRecord* mRecord;
};

// Creates `file` from a record that `fill` prepares (16-bit unsigned pixels), closes it and
// returns its header.
inline std::vector<FitsCard> WrittenHeader(const std::filesystem::path& file,
                                           const std::function<void(TFitsWriterRecord*)>& fill) {
    const FitsTestRecord record;
    fill(record.get());
    EXPECT_EQ(FitsOpen(record.get(), file.c_str(), TUSHORT), 0);
    EXPECT_EQ(FitsClose(record.get()), 0);
    return ReadFitsHeader(file);
}

}  // namespace OrvelTest
