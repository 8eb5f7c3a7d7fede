// Whose records each speed-register page of the USB image holds. The load and the write side walk
// the pages in image order with one running amplifier index: an amplifier starts on the next page
// and runs on to the page after it when its first page could not take all its records. How many
// pages an amplifier takes thus follows from its record count, not from the map step that placed
// the page, so a head whose records fit one page per amplifier has its second amplifier on the
// second page, whichever family page that is, and every page after that starts an amplifier of
// its own: a two-output head of four pages gives its third and fourth page the rows of amplifiers
// 2 and 3. The table bounds the rows (SpeedRegisterRecords::RowOffset): a page whose rows would lie
// past its end is neither read nor written.
#pragma once

#include <cstdint>

class TSpeedRegisterPageWalk {
public:
    // The amplifier of the next page. A page that starts an amplifier sets `entryCount`, the
    // record count the page coders continue, to 0.
    int32_t NextPage(int32_t& entryCount) {
        if (mRunsOn) {
            mRunsOn = false;
            return mAmplifier;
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
