// Speed tables of test heads written straight into a settings record, as the head data would
// leave them: channel records fastest first, the combined list ascending with its owners.
#pragma once

#include <initializer_list>

#include "settings/AcqData.h"

namespace OrvelTest {

// One AD channel (0) with its table fastest first and the combined list ascending, two output
// amplifiers, limits 11 / 3.4 / 11 MHz: the sequencer-family head of the speed examples.
inline void OneChannelHead(TAcqData& settings, std::initializer_list<float> table) {
    settings.bVexa = 1;
    settings.mNumChannels = 1;
    settings.mNumAmplifiers = 2;
    settings.mMaxLSSpeed = 11.0f;
    settings.mMaxHRSpeed = 3.4f;
    settings.mMaxHSSpeed = 11.0f;
    TChannelRecord& channel = settings.mADChannel[0];
    channel.mNumSpeeds = static_cast<int32_t>(table.size());
    int32_t position = 0;
    for (const float speed : table) {
        channel.mSpeeds[position] = speed;
        settings.readout_speed[table.size() - 1 - position] = speed;
        settings.readout_channel[position] = 0;
        ++position;
    }
    settings.number_readout_speeds = static_cast<int32_t>(table.size());
    settings.readout_index = 0;
}

}  // namespace OrvelTest
