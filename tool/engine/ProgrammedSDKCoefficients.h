// TProgrammedSDKCoefficients: puts the SDK's own EM gain coefficients, saved by the engine when it
// programmed a fitted profile's, back when the measurement that used them ends: normally, early on
// a stop, or by an exception.
#pragma once

class TEMCalibrate;

class TProgrammedSDKCoefficients {
public:
    // `fiveWords`: the fit choice the programming used, passed on to the restore.
    TProgrammedSDKCoefficients(TEMCalibrate& engine, bool fiveWords)
        : mEngine(engine), mbFiveWords(fiveWords) {}
    // Restores when still programmed; never throws.
    ~TProgrammedSDKCoefficients() { Restore(); }
    TProgrammedSDKCoefficients(const TProgrammedSDKCoefficients&) = delete;
    TProgrammedSDKCoefficients& operator=(const TProgrammedSDKCoefficients&) = delete;

    // The SDK holds the engine's coefficients from now on.
    void SetProgrammed() { mbProgrammed = true; }
    bool IsProgrammed() const { return mbProgrammed; }
    // Writes the saved coefficients back once, when programmed; the SDK's answer is not examined.
    void Restore();

private:
    TEMCalibrate& mEngine;
    bool mbFiveWords;
    bool mbProgrammed = false;
};
