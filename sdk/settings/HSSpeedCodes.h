// Horizontal readout speeds of a sequencer-family head's AD channel, named by the speed code in
// its pattern-file name: a fixed table, or the "hs-exp" speed section inside the pattern file.
#pragma once

#include <cstdint>
#include <span>

class TAcqData;

// Room the callers give the speed list.
inline constexpr int kMaxHSSpeedCodeSpeeds = 16;

// Decodes the speed code of the pattern-file name `fileName` (a path is allowed; the second
// "_"-separated piece of the base name without extension is the code: version digit 1 to 4 and
// a letter; none means 2A) into `count` speeds in MHz at the front of `speeds` and the AD bit
// depth. An unknown version (or a null name) gives a count of 0. Codes that read the pattern
// file's speed section also refill the record's allowed-speed lists and add to its
// inversion-delay tables (see ReadHSSpeedSection). Never writes past `speeds`.
void DecodeHSSpeedCode(TAcqData& acqData, const char* fileName, std::int32_t& count,
                       std::span<float> speeds, std::int32_t& bitDepth);

// Reads the speed section "hs-exp<code>" of the pattern file `fileName`, opened as a
// configuration file over the record's detector INI path (camera memory allowed). Starts from a
// count of 0 and a bit depth of 14, which stay when the file cannot be opened. EM-amplifier
// speeds up to mMaxLSSpeed go to `speeds` and mAllowedEMSpeeds; with `bothAmplifiers`, speeds
// tagged "-HR" up to mMaxHRSpeed go to `speeds` and mAllowedConvSpeeds. Each allowed list that
// the read fills is cleared first and keeps at most its eight entries; `speeds` keeps what fits
// it. "noid" tags add (speed, delay) pairs to the inversion-delay tables (EM: mInversionDelay,
// "-HR": mHRInversionDelay). A "Digitization = n" line sets the bit depth.
void ReadHSSpeedSection(TAcqData& acqData, const char* fileName, std::int32_t& count,
                        std::span<float> speeds, std::int32_t& bitDepth, bool bothAmplifiers);

// Sorts the first `count` speeds ascending (count is bounded by the list).
void SortSpeeds(std::int32_t count, std::span<float> speeds);
