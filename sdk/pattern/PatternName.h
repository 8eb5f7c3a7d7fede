// The six-letter code of a track-readout block of a master pattern file ("SINCIN", "FEHCDN"...),
// composed from the acquisition's trigger mode, binning, frame transfer and controller.
#pragma once

#include <cstdint>
#include <string>

class TAcqData;

// Whether the settings' head runs the newer sequencer generation, whose master blocks read
// horizontally in the pattern ("H" at position 3 of the code). The program builder composes its
// code by this, so whoever checks a block ahead of a build must name the block by it too.
bool IsNewerController(const TAcqData& settings);

class TPatternName {
public:
    TPatternName(int32_t readMode, int32_t triggerMode, int32_t horizontalBinning,
                 int32_t frameTransfer, int32_t newerController, bool fvbOnly, bool dumpGate)
        : mReadMode(readMode),
          mTriggerMode(triggerMode),
          mHorizontalBinning(horizontalBinning),
          mFrameTransfer(frameTransfer),
          mNewerController(newerController),
          mbFVBOnly(fvbOnly),
          mbDumpGate(dumpGate) {}

    // Writes the code (always six letters) into `name`; true when the trigger mode has no block
    // of this family (its letter is then left at "I").
    bool GetName(std::string& name) const;

private:
    int32_t mReadMode;  // kept with the others; the code does not depend on it
    int32_t mTriggerMode;
    int32_t mHorizontalBinning;
    int32_t mFrameTransfer;
    int32_t mNewerController;
    bool mbFVBOnly;
    bool mbDumpGate;
};
