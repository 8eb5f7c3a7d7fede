// Whose records each speed-register page of the USB image holds. The load and the write side walk
// the pages in image order with one running amplifier index: an amplifier starts on the next page
// and runs on to the page after it when its first page could not take all its records. How many
// pages an amplifier takes thus follows from its record count, not from the map step that placed
// the page, so a head whose records fit one page per amplifier has its second amplifier on the
// second page, whichever family page that is. A head has two amplifiers at most: a page left once
// they are served belongs to none, and neither side touches the rows of an amplifier that cannot
// be there.
#pragma once

#include <cstdint>
#include <optional>

#include "head/SpeedRegisterRecords.h"

class TSpeedRegisterPageWalk {
public:
    // The amplifier of the next page, or none once every amplifier a head can have has had its
    // pages. A page that starts an amplifier sets `entryCount`, the record count the page coders
    // continue, to 0.
    std::optional<int32_t> NextPage(int32_t& entryCount) {
        if (mRunsOn) {
            mRunsOn = false;
            return mAmplifier;
        }
        mOnFirstPage = false;
        if (mAmplifier + 1 >= SpeedRegisterRecords::kMaxAmplifiers) {
            return std::nullopt;
        }
        ++mAmplifier;
        mOnFirstPage = true;
        entryCount = 0;
        return mAmplifier;
    }

    // After the page: an amplifier that its first page left short of `speeds` records takes the
    // next page too (one more at most).
    void PageDone(int32_t entryCount, int32_t speeds) {
        mRunsOn = mOnFirstPage && entryCount < speeds;
        mOnFirstPage = false;
    }

private:
    int32_t mAmplifier = -1;
    bool mOnFirstPage = false;
    bool mRunsOn = false;
};
