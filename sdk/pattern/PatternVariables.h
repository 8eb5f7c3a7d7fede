// The pattern variables: names that a loop instruction's repeat text may hold in place of a
// number ("A+B+C+H", "Y/YBIN", "SISKIP" ...), and their values for one build's geometry, readout
// area and settings. One resolver serves one pass over the program, in walk order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Everything the variables are computed from, gathered by the program builder.
struct TPatternVariableInputs {
    // Sensor geometry and the EM-register multiple.
    int32_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0, H = 0, R = 0, Z = 0;
    // First readout region (left X1, right X2, bottom Y1, top T1) and the top row of the last.
    int32_t X1 = 0, X2 = 0, Y1 = 0, T1 = 0, Y2 = 0;
    bool hasRegion = false;  // the readout-region table has an entry
    // Builder quantities.
    int32_t XBIN = 0, YBIN = 0, PIPE = 0, RESTORE = 5, BASE = 0, Pad = 0, Fill = 0;
    int32_t CLEARREG = 0, INTFLAG = 0, EXTFLAG = 0, FASTEXTFLAG = 0, ARC = 0;
    // Readout block counts.
    int32_t FILLS = 0, FILLR = 0, RDES = 0, RDER = 0, VCEX = 0, VCREX = 0, VCRWR = 0;
    int32_t VCEXRD = 0, VCHZPAD = 0, cropMode = 0, REGBLOCKSIZE = 0, REGNUMBLOCK = 0;
    int32_t ShortExp = 0, FIRELOW = 0, DELAYHRPDM = 0, PHASEXPDM = 0, XIRCURL1 = 0, MTDUMP = 0;
    // Flags and settings.
    int32_t readMode = 0;
    int32_t randomTrackCount = 0;
    int32_t conventionalReadout = 0;
    int32_t kineticsSubMode = 0;
    bool cropFrameTransfer = false;
    bool cropFlag = false;
    bool isKolmXL = false;
    bool isBVModelHead = false;
    int32_t MTCOUNT = 0, TRACKOFFSET = 0, AMP = 0;
    int32_t FKROWS = 0, FKSERIES = 0, FKVBIN = 0, FKOFFSET = 0, FASTMODE = 0;
    int32_t SHIFTV = 0, SWAPV = 0;
    int32_t originalWidth = 0, cropWidth = 0, cropHeight = 0;
    int32_t SITRACKS = 0, SIGAP = 0, SISTEP = 0, SICOUNT = 0;
    int32_t NOID = 1;
    // Random-track tables (one entry per track; empty without them).
    std::vector<int32_t> gaps;
    std::vector<int32_t> rows;
};

class TPatternVariables {
public:
    explicit TPatternVariables(TPatternVariableInputs inputs);

    enum class TResult {
        number,      // the text is a number (atoi not 0): left as it is
        resolved,    // `text` now holds the value
        unknown,     // not a variable name: left as it is
        unresolved,  // a variable whose value cannot be computed here: left as it is
    };
    // Resolves one repeat text in walk order (RTROW and SISKIP advance the pass's state).
    TResult Resolve(std::string& text);
    // The first variable name that could not be computed ("" when none).
    const std::string& GetFirstUnresolved() const { return mFirstUnresolved; }

    // atoi of a repeat text: leading blanks, a sign, digits; stops at anything else. Saturates
    // at the 32-bit range.
    static int32_t ParseRepeatNumber(std::string_view text);
    // Whether `name` is one of the variable names (any letter case).
    static bool IsVariableName(std::string_view name);

    // State of one pass, for the table's computations.
    struct TPassState {
        int32_t trackIndex = 0;  // k
        int32_t seriesStep = 0;  // s
        int32_t seriesCall = 1;
    };

private:
    TPatternVariableInputs mInputs;
    TPassState mState;
    std::string mFirstUnresolved;
};
