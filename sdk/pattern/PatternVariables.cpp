// The pattern variable table and the resolution of one repeat text. Values are worked out in 64
// bits, products and the sums over them checked: a zero divisor, a result past 64 bits or a value
// outside the 32-bit range leaves the name unresolved instead of trapping or wrapping.
#include "pattern/PatternVariables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "pattern/PatternLineReader.h"

namespace {

using TValue = std::optional<int64_t>;
using TInputs = TPatternVariableInputs;
using TState = TPatternVariables::TPassState;

// Unsigned rows hold 32-bit patterns kept in signed inputs: the value is reinterpreted when
// printed, so an input of -1 comes out as 4294967295.
enum class TFormat { signedDecimal, unsignedDecimal };
// What reading a variable does to the pass state. Resolve applies it after the value has been
// computed and written, so a row's own calculation still sees the old state.
enum class TSideEffect { none, nextTrack, nextSeriesStep };

// One row of the table: the name as written in a repeat text, and how to compute, print and follow
// up its value. The defaults suit a plain signed value without side effect, so such a row needs
// just a name and a function.
struct TVariable {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table cannot capture anything: what they use
    // must come from the inputs or the pass state. An empty result means the value cannot be
    // computed, and Resolve reports it as unresolved.
    TValue (*value)(const TInputs&, const TState&);
    TFormat format = TFormat::signedDecimal;
    TSideEffect effect = TSideEffect::none;
};

// Sums of a few 32-bit inputs fit 64 bits; products of them and sums with products need not, and
// come out empty when they overflow.
TValue Div(TValue dividend, int64_t divisor) {
    // The smallest 64-bit value divided by -1 has no 64-bit result, so it is refused along with a
    // zero divisor. An empty dividend passes straight through, which lets the table nest Div, Plus
    // and Times without checking each step.
    if (!dividend || divisor == 0 ||
        (*dividend == std::numeric_limits<int64_t>::min() && divisor == -1)) {
        return std::nullopt;
    }
    // Integer division drops the fraction towards zero: 1024 / 3 gives 341, and -7 / 2 gives -3.
    return *dividend / divisor;
}
TValue Plus(TValue value, int64_t addend) {
    int64_t sum = 0;
    // The builtin reports overflow instead of wrapping. Subtractions in the table are written as
    // Plus with a negated addend, widened to 64 bits first so that negating the smallest 32-bit
    // value is exact.
    if (!value || __builtin_add_overflow(*value, addend, &sum)) {
        return std::nullopt;
    }
    return sum;
}
TValue Times(TValue value, int64_t factor) {
    int64_t product = 0;
    // The product of two 32-bit inputs fits, but a sum or quotient times an input may not, hence
    // the check.
    if (!value || __builtin_mul_overflow(*value, factor, &product)) {
        return std::nullopt;
    }
    return product;
}

// Width of the first region with both edge columns counted: X1 = 1 and X2 = 1024 give 1024.
// Widening the first operand makes the whole expression 64-bit, so the subtraction cannot wrap.
int64_t X(const TInputs& in) {
    return int64_t{in.X2} - in.X1 + 1;
}
// Height of the first region, both edge rows counted. It uses T1, the top of that same region; Y2
// belongs to the last region and would give a different height when there are several.
int64_t Y(const TInputs& in) {
    return int64_t{in.T1} - in.Y1 + 1;
}
// Widening the first term is enough, because the additions run left to right and each then has a
// 64-bit operand.
int64_t ABC(const TInputs& in) {
    return int64_t{in.A} + in.B + in.C;
}
// Reads a random-track table at the pass's current track. An index past the end, or an empty
// table, gives no value, so a program asking for more tracks than the table holds ends up
// unresolved instead of reading outside the vector.
TValue TableEntry(const std::vector<int32_t>& table, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) {
        return std::nullopt;
    }
    return table[static_cast<size_t>(index)];
}
// Region values exist only when the readout-region table has an entry.
TValue Region(const TInputs& in, int64_t value) {
    // The caller computes `value` before this test runs, so only arithmetic that cannot fail may
    // be passed in. Rows that divide by an input test hasRegion themselves and go through Div.
    return in.hasRegion ? TValue(value) : std::nullopt;
}

// clang-format off
// The names in the order the pass compares them.
const std::array<TVariable, 148> kVariables{{
    {"A", [](const TInputs& in, const TState&) -> TValue { return in.A; }},
    {"B", [](const TInputs& in, const TState&) -> TValue { return in.B; }},
    {"B-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.B} - 1; }},
    {"C", [](const TInputs& in, const TState&) -> TValue { return in.C; }},
    {"C/4", [](const TInputs& in, const TState&) -> TValue { return in.C / 4; }},
    {"C/4-1", [](const TInputs& in, const TState&) -> TValue { return in.C / 4 - 1; }},
    {"D", [](const TInputs& in, const TState&) -> TValue { return in.D; }},
    {"E", [](const TInputs& in, const TState&) -> TValue { return in.E; }},
    {"F", [](const TInputs& in, const TState&) -> TValue { return in.F; }},
    {"F/2", [](const TInputs& in, const TState&) -> TValue { return in.F / 2; }},
    {"G", [](const TInputs& in, const TState&) -> TValue { return in.G; }},
    {"H", [](const TInputs& in, const TState&) -> TValue { return in.H; }},
    {"R", [](const TInputs& in, const TState&) -> TValue { return in.R; }},
    {"Z", [](const TInputs& in, const TState&) -> TValue { return in.Z; }},
    {"X1", [](const TInputs& in, const TState&) { return Region(in, in.X1); }},
    {"X2", [](const TInputs& in, const TState&) { return Region(in, in.X2); }},
    {"Y1", [](const TInputs& in, const TState&) { return Region(in, in.Y1); }},
    {"Y1-1", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.Y1} - 1); }},
    {"Y2", [](const TInputs& in, const TState&) { return Region(in, in.Y2); }},
    {"X", [](const TInputs& in, const TState&) { return Region(in, X(in)); }},
    {"Y", [](const TInputs& in, const TState&) { return Region(in, Y(in)); }},
    {"R-Y2", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.R} - in.Y2); }},
    {"VFILL-Z", [](const TInputs& in, const TState&) { return Plus(Div(int64_t{in.F} + in.E + in.FKOFFSET, in.FKROWS), -int64_t{in.Z}); }},
    {"VFILL", [](const TInputs& in, const TState&) { return Div(int64_t{in.F} + in.E + in.FKOFFSET, in.FKROWS); }},
    {"E+Y1", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.E} + in.Y1); }},
    {"E+Y1-1", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.E} + in.Y1 - 1); }},
    {"C+A+B", [](const TInputs& in, const TState&) -> TValue { return ABC(in); }},
    {"A+B+C", [](const TInputs& in, const TState&) -> TValue { return ABC(in); }},
    {"R+D+E", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.R} + in.D + in.E; }},
    {"F+R+E+D", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.F} + in.R + in.E + in.D; }},
    {"A+B+C+H", [](const TInputs& in, const TState&) -> TValue { return ABC(in) + in.H; }},
    {"HRIGHT", [](const TInputs& in, const TState&) {
        // Gives 0 only when PIPE is 0 and C + B equals X2, otherwise 1. With C + B = 1032, X2 =
        // 1030 and PIPE = 2 the difference is also 0, yet the result is 1 because PIPE is not.
        return Region(in, int64_t{in.C} + in.B - in.X2 - in.PIPE == 0 && in.PIPE == 0 ? 0 : 1); }},
    {"C+B-X2-PIPE", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.C} + in.B - in.X2 - in.PIPE); }},
    {"C+B-X2-PIPE-1", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.C} + in.B - in.X2 - in.PIPE - 1); }},
    {"(C+B-X2-PIPE)/2", [](const TInputs& in, const TState&) { return Region(in, (int64_t{in.C} + in.B - in.X2 - in.PIPE) / 2); }},
    {"(C+B-X2)/2", [](const TInputs& in, const TState&) { return Region(in, (int64_t{in.C} + in.B - in.X2) / 2); }},
    {"C+B-X2", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.C} + in.B - in.X2); }},
    {"C+B-X2-1", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.C} + in.B - in.X2 - 1); }},
    {"G+A+X1-RESTORE", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.G} + in.A + in.X1 - in.RESTORE); }},
    {"G+H", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.G} + in.H; }},
    {"G+A+X1-RESTORE-PIPE", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.G} + in.A + in.X1 - in.RESTORE - in.PIPE); }},
    {"RESTORE", [](const TInputs& in, const TState&) -> TValue { return in.RESTORE; }},
    {"PIPE", [](const TInputs& in, const TState&) -> TValue { return in.PIPE; }},
    {"PIPE-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.PIPE} - 1; }},
    {"B-PIPE", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.B} - in.PIPE; }},
    {"B-PIPE-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.B} - in.PIPE - 1; }},
    {"BASE", [](const TInputs& in, const TState&) -> TValue { return in.BASE; }},
    {"EKC", [](const TInputs& in, const TState&) -> TValue { return in.FASTMODE == 1 ? 1 : in.R / 2; }},
    {"EKCP", [](const TInputs& in, const TState&) -> TValue { return in.FASTMODE == 1 ? 1 : in.R; }},
    {"ETFAST", [](const TInputs& in, const TState&) -> TValue { return in.FASTMODE; }},
    {"ETNORMAL", [](const TInputs& in, const TState&) -> TValue { return 1 - int64_t{in.FASTMODE}; }},
    {"EKCHS", [](const TInputs& in, const TState&) -> TValue {
        // Either condition alone gives 0: fast mode on any head, or conventional readout on a
        // BV-model head. Everything else gets the full A + B + C + H.
        if (in.FASTMODE == 1 || (in.isBVModelHead && in.conventionalReadout == 1)) {
            return 0;
        }
        return ABC(in) + in.H; }},
    {"ARC", [](const TInputs& in, const TState&) -> TValue { return in.ARC; }},
    {"ARC1", [](const TInputs& in, const TState&) -> TValue { return in.ARC > 0 ? 1 : 0; }},
    {"NUMCLEAR", [](const TInputs& in, const TState&) -> TValue { return in.isKolmXL ? 1 : 2; }},
    {"FVBYBIN", [](const TInputs& in, const TState&) -> TValue {
        // Either crop setting selects the crop height; only with both off is the sum R + D + E
        // used. Both branches are 64-bit, so the sum cannot wrap.
        return in.cropFrameTransfer || in.cropFlag ? int64_t{in.cropHeight} : int64_t{in.R} + in.D + in.E; }},
    {"CROPDUMP", [](const TInputs& in, const TState&) -> TValue {
        // Without the crop flag the count is a resolved 0, not an empty value, so the loop text is
        // still replaced.
        if (!in.cropFlag) {
            return 0;
        }
        if (in.conventionalReadout == 1) {
            return int64_t{in.originalWidth} - in.cropWidth;
        }
        // Computes (G - (A+B+C+H) * Z) / Z. With G = 600, A+B+C+H = 100 and Z = 2 that is -200 +
        // 600 = 400, then 400 / 2 = 200. A zero Z leaves the name unresolved.
        return Div(Plus(Times(ABC(in) + in.H, -int64_t{in.Z}), in.G), in.Z); }},
    {"(G+A+B+C)/2", [](const TInputs& in, const TState&) -> TValue { return (in.G + ABC(in)) / 2; }},
    {"(G-A-B-C)/2", [](const TInputs& in, const TState&) -> TValue { return (in.G - ABC(in)) / 2; }},
    {"(G+A+B+C)/(Z+1)", [](const TInputs& in, const TState&) { return Div(in.G + ABC(in), int64_t{in.Z} + 1); }},
    {"(A+B+C+G+H)/(Z+1)", [](const TInputs& in, const TState&) { return Div(ABC(in) + in.G + in.H, int64_t{in.Z} + 1); }},
    {"(G-(A+B+C)Z)/(Z+1)", [](const TInputs& in, const TState&) { return Div(Plus(Times(ABC(in), -int64_t{in.Z}), in.G), int64_t{in.Z} + 1); }},
    {"A+X1-1", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.A} + in.X1 - 1); }},
    {"A+X1", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.A} + in.X1); }},
    {"XBIN", [](const TInputs& in, const TState&) -> TValue { return in.XBIN; }},
    {"XBIN-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.XBIN} - 1; }},
    {"X/XBIN", [](const TInputs& in, const TState&) { return in.hasRegion ? Div(X(in), in.XBIN) : std::nullopt; }},
    {"X/XBIN-PIPE", [](const TInputs& in, const TState&) { return in.hasRegion ? Plus(Div(X(in), in.XBIN), -int64_t{in.PIPE}) : std::nullopt; }},
    {"MTDUMP", [](const TInputs& in, const TState&) -> TValue { return in.MTDUMP; }},
    {"MTTRACKS", [](const TInputs& in, const TState&) -> TValue { return in.readMode == 2 ? in.randomTrackCount : in.MTCOUNT; }},
    {"RTGAP", [](const TInputs& in, const TState& s) { return TableEntry(in.gaps, s.trackIndex); }},
    {"RTROW", [](const TInputs& in, const TState& s) { return TableEntry(in.rows, s.trackIndex); }, TFormat::signedDecimal, TSideEffect::nextTrack},
    {"FKDUMP", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.F} + in.Y1 - int64_t{in.FKROWS} * in.FKSERIES); }},
    {"FKDUMP2", [](const TInputs& in, const TState&) -> TValue {
        // Sub-mode 1 counts binned rows: F - 1 - (FKROWS / FKVBIN) * FKSERIES, dividing first.
        // With FKROWS = 10, FKVBIN = 3, FKSERIES = 4 and F = 100 the quotient is 3, so the result
        // is 99 - 12 = 87. This branch needs no readout region.
        if (in.kineticsSubMode == 1) {
            return Plus(Times(Div(in.FKROWS, in.FKVBIN), -int64_t{in.FKSERIES}), int64_t{in.F} - 1);
        }
        // Other sub-modes depend on Y1 and so need a region. FKSERIES is widened before 1 is taken
        // off, which keeps the product of the two factors within 64 bits.
        return Region(in, int64_t{in.F} + in.Y1 - int64_t{in.FKROWS} * (int64_t{in.FKSERIES} - 1) + in.E - 1); }},
    {"NSFKTRACKS", [](const TInputs& in, const TState&) -> TValue {
        // The sub-mode is tested before the region, so outside sub-mode 1 the name resolves to 0
        // even when the region table is empty.
        if (in.kineticsSubMode != 1) {
            return 0;
        }
        return in.hasRegion ? Div(Y(in), in.YBIN) : std::nullopt; }},
    {"IS_FK", [](const TInputs& in, const TState&) -> TValue { return 1 - int64_t{in.kineticsSubMode}; }},
    {"IS_SK", [](const TInputs& in, const TState&) -> TValue { return in.kineticsSubMode; }},
    {"FKYBIN", [](const TInputs& in, const TState&) -> TValue { return in.kineticsSubMode != 0 ? 1 : in.FKVBIN; }},
    {"FKYBIN-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.FKVBIN} - 1; }},
    {"FKROWS", [](const TInputs& in, const TState&) -> TValue { return in.FKROWS; }},
    {"FKTRACKS", [](const TInputs& in, const TState&) { return in.hasRegion ? Div(int64_t{in.FKSERIES} * Y(in), in.YBIN) : std::nullopt; }},
    {"Y/YBIN", [](const TInputs& in, const TState&) { return in.hasRegion ? Div(Y(in), in.YBIN) : std::nullopt; }},
    {"Y/YBIN-Z", [](const TInputs& in, const TState&) { return in.hasRegion ? Plus(Div(Y(in), in.YBIN), -int64_t{in.Z}) : std::nullopt; }},
    {"YBIN", [](const TInputs& in, const TState&) -> TValue { return in.YBIN; }},
    {"Pad", [](const TInputs& in, const TState&) -> TValue { return in.Pad; }},
    {"Fill", [](const TInputs& in, const TState&) -> TValue { return in.Fill; }},
    {"Fill+Z", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.Fill} + in.Z; }},
    {"E+Y-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.E} + in.FKROWS - 1; }},
    {"E+Y", [](const TInputs& in, const TState&) { return Region(in, int64_t{in.E} + Y(in)); }},
    {"Pad-Z", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.Pad} - in.Z; }},
    {"USY", [](const TInputs&, const TState&) -> TValue { return 36; }},
    {"USE", [](const TInputs&, const TState&) -> TValue { return 11; }},
    {"OFFSET+", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.TRACKOFFSET} + 5; }},
    {"OFFSET-", [](const TInputs& in, const TState&) -> TValue { return 5 - int64_t{in.TRACKOFFSET}; }},
    {"USPX-H", [](const TInputs& in, const TState&) -> TValue { return 16 - int64_t{in.H}; }},
    {"USPX", [](const TInputs&, const TState&) -> TValue { return 16; }},
    {"USYDARK", [](const TInputs&, const TState&) -> TValue { return 6; }},
    {"VFVBY", [](const TInputs&, const TState&) -> TValue { return 16; }},
    {"VFVBPRE", [](const TInputs& in, const TState&) { return Plus(Div(in.F, in.YBIN), 1); }},
    {"VFVBDARK", [](const TInputs& in, const TState&) -> TValue { return 16 - int64_t{in.YBIN}; }},
    {"CLEARREG", [](const TInputs& in, const TState&) -> TValue { return in.CLEARREG; }},
    {"REGSIZE", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.A} + in.B + in.originalWidth + in.H; }},
    {"INTFLAG", [](const TInputs& in, const TState&) -> TValue { return in.INTFLAG; }},
    {"EXTERNAL", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.EXTFLAG} + in.FASTEXTFLAG; }},
    {"EXTFLAG", [](const TInputs& in, const TState&) -> TValue { return in.EXTFLAG; }},
    {"FASTEXTFLAG", [](const TInputs& in, const TState&) -> TValue { return in.FASTEXTFLAG; }},
    {"DELAYHRPDM", [](const TInputs& in, const TState&) -> TValue { return in.DELAYHRPDM; }, TFormat::unsignedDecimal},
    {"PHASEXPDM", [](const TInputs& in, const TState&) -> TValue { return in.PHASEXPDM; }, TFormat::unsignedDecimal},
    {"XIRCURL1", [](const TInputs& in, const TState&) -> TValue { return in.XIRCURL1; }, TFormat::unsignedDecimal},
    {"OVERLAP", [](const TInputs& in, const TState&) -> TValue { return in.F > 0 ? 1 : 0; }},
    {"NIR", [](const TInputs& in, const TState&) -> TValue { return in.AMP; }},
    {"ShortExp", [](const TInputs& in, const TState&) -> TValue { return in.ShortExp; }},
    {"FIRELOW", [](const TInputs& in, const TState&) -> TValue { return in.FIRELOW; }, TFormat::unsignedDecimal},
    {"Y/YBIN-FIRELOW", [](const TInputs& in, const TState&) { return in.hasRegion ? Plus(Div(Y(in), in.YBIN), -int64_t{in.FIRELOW}) : std::nullopt; }},
    {"SHIFT", [](const TInputs& in, const TState&) -> TValue { return in.SHIFTV; }},
    {"SWAP/2", [](const TInputs& in, const TState&) -> TValue { return static_cast<uint32_t>(in.SWAPV) >> 1; }},
    {"REGREAD", [](const TInputs& in, const TState&) {
        // Binned width times the block size, less PIPE. The division comes first and drops a
        // partial bin: X = 1024, XBIN = 3, REGBLOCKSIZE = 2 and PIPE = 1 give 341, 682, then 681.
        return in.hasRegion ? Plus(Times(Div(X(in), in.XBIN), in.REGBLOCKSIZE), -int64_t{in.PIPE}) : std::nullopt; }},
    {"REGCLEAR", [](const TInputs& in, const TState&) {
        // This is A + G + H + X1 - X * REGBLOCKSIZE, using the unbinned width. With A = 8, G =
        // 500, H = 4, X1 = 1, X = 100 and a block size of 3 it gives 513 - 300 = 213.
        return in.hasRegion ? Plus(Times(X(in), -int64_t{in.REGBLOCKSIZE}), int64_t{in.A} + in.G + in.H + in.X1) : std::nullopt; }},
    {"REGNUMBLOCK", [](const TInputs& in, const TState&) -> TValue { return in.REGNUMBLOCK; }},
    {"REGBLOCKSIZE", [](const TInputs& in, const TState&) -> TValue { return in.REGBLOCKSIZE; }},
    {"B+VCREX-2", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.B} + in.VCREX - 2; }},
    {"B+VCREX-PIPE-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.B} + in.VCREX - in.PIPE - 1; }},
    {"FILLS", [](const TInputs& in, const TState&) -> TValue { return in.FILLS; }},
    {"FILLS-1", [](const TInputs& in, const TState&) -> TValue { return in.FILLS > 0 ? int64_t{in.FILLS} - 1 : 0; }},
    {"FILLR", [](const TInputs& in, const TState&) -> TValue { return in.FILLR; }},
    {"RDES", [](const TInputs& in, const TState&) -> TValue { return in.RDES; }},
    {"RDES+1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.RDES} + 1; }},
    {"RDER", [](const TInputs& in, const TState&) -> TValue { return in.RDER; }},
    {"VCEX", [](const TInputs& in, const TState&) -> TValue { return in.VCEX; }},
    {"VCEX+E", [](const TInputs& in, const TState&) -> TValue {
        // Drops to 0 only in a crop mode with no FILLS; a crop mode with FILLS above 0, or no crop
        // mode, gives the sum.
        return in.cropMode != 0 && in.FILLS <= 0 ? 0 : int64_t{in.VCEX} + in.E; }},
    {"CROPSHIFT", [](const TInputs& in, const TState&) { return in.cropMode != 0 ? TValue(in.F) : Region(in, Y(in)); }},
    {"HIGHSPEED", [](const TInputs& in, const TState&) -> TValue { return in.cropMode == 0 ? 1 : 0; }},
    {"LOWLATENCY", [](const TInputs& in, const TState&) -> TValue { return in.cropMode == 1 ? 1 : 0; }},
    {"VCEXRD", [](const TInputs& in, const TState&) -> TValue { return in.VCEXRD; }},
    {"VCREX", [](const TInputs& in, const TState&) -> TValue { return in.VCREX; }},
    {"VCREX-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.VCREX} - 1; }},
    {"B+VCREX-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.B} + in.VCREX - 1; }},
    {"VCHZPAD", [](const TInputs& in, const TState&) -> TValue { return in.VCHZPAD; }},
    {"VCRWR", [](const TInputs& in, const TState&) -> TValue { return in.VCRWR; }},
    {"VCHZOFFSET", [](const TInputs& in, const TState&) {
        // Without AMP the offset is A + 1, the same as a region starting at column 1, and it
        // resolves even when there is no region. With AMP set the region's real left edge is
        // needed.
        return in.AMP != 0 ? Region(in, int64_t{in.A} + in.X1) : TValue(int64_t{in.A} + 1); }},
    {"Y/YBIN-VCRWR", [](const TInputs& in, const TState&) -> TValue {
        const TValue value = in.hasRegion ? Plus(Div(Y(in), in.YBIN), -int64_t{in.VCRWR}) : std::nullopt;
        // Clamps a negative count to 0, so 512 / 4 - 130 gives 0 rather than -2. An empty value
        // must stay empty here, or a missing region or zero YBIN would pass for a count of 0.
        return value && *value < 0 ? TValue(0) : value; }},
    {"SISKIP", [](const TInputs& in, const TState& s) -> TValue {
        // Offset of the current series step. With SISTEP = 4 and SICOUNT = 3, successive uses give
        // 0, 4, 8 and then 0 for good, since Resolve advances the step after each use.
        return s.seriesStep < in.SICOUNT ? int64_t{in.SISTEP} * s.seriesStep : 0; }, TFormat::signedDecimal, TSideEffect::nextSeriesStep},
    {"SICALL", [](const TInputs&, const TState& s) -> TValue { return s.seriesCall; }},
    {"SITRACKS", [](const TInputs& in, const TState&) -> TValue { return in.SITRACKS; }},
    {"SITRACKS-1", [](const TInputs& in, const TState&) -> TValue { return int64_t{in.SITRACKS} - 1; }},
    {"SIGAP", [](const TInputs& in, const TState&) -> TValue { return in.SIGAP; }},
    {"SIEX", [](const TInputs& in, const TState& s) -> TValue {
        // Reads the same step as SISKIP but does not advance it, so its value depends on how many
        // SISKIPs came before. With SISTEP = 4 and SICOUNT = 3 it is 16 before the first, then 12,
        // 8 and 0.
        return s.seriesStep < in.SICOUNT ? int64_t{in.SISTEP} * (int64_t{in.SICOUNT} - s.seriesStep + 1) : 0; }},
    {"NOID", [](const TInputs& in, const TState&) -> TValue { return in.NOID; }},
}};
// clang-format on

const TVariable* FindVariable(std::string_view name) {
    // A linear search in table order where the first match wins. Apart from letter case the name
    // must match exactly: "A+B+C" and "C+A+B" are separate rows, and a reordered sum without a row
    // of its own is unknown.
    for (const TVariable& variable : kVariables) {
        if (PatternText::EqualsIgnoringCase(variable.name, name)) {
            return &variable;
        }
    }
    return nullptr;
}

// The longest output, "-2147483648", has 11 characters, so the 16-character buffer always suffices
// and the error code of to_chars need not be looked at.
std::string Printed(int32_t value, TFormat format) {
    std::array<char, 16> digits{};
    const auto printed = format == TFormat::unsignedDecimal
                             ? std::to_chars(digits.data(), digits.data() + digits.size(),
                                             static_cast<uint32_t>(value))
                             : std::to_chars(digits.data(), digits.data() + digits.size(), value);
    // to_chars writes no terminating zero, so the end pointer it returns sets the length.
    return std::string(digits.data(), printed.ptr);
}

// Tested against the signed range for unsigned rows too. That loses nothing, as each of those rows
// returns a signed 32-bit input unchanged.
bool FitsInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

TPatternVariables::TPatternVariables(TPatternVariableInputs inputs) : mInputs(std::move(inputs)) {}

// A result of 0 is ambiguous: "0", an empty text and "ABC" all give it. "12AB" gives 12, because
// reading stops at the first character that is not a digit.
int32_t TPatternVariables::ParseRepeatNumber(std::string_view text) {
    size_t position = 0;
    // The cast matters: isspace and isdigit are undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    bool negative = false;
    // At most one sign is taken; in "+-5" the second sign ends the number, giving 0.
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    int64_t value = 0;
    // One more than the largest int32, that is 2147483648, so that a negated value can still reach
    // the smallest int32.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]));
         ++position) {
        // Capping after every digit keeps the next multiplication by ten far inside 64 bits,
        // however many digits the text has.
        value = std::min(value * 10 + (text[position] - '0'), kLimit);
    }
    value = negative ? -value : value;
    // Settles the one value the cap leaves out of range: "3000000000" was capped to 2147483648 and
    // becomes 2147483647, while "-3000000000" stays at -2147483648.
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Needs no inputs and touches no pass state, so it can be asked at any time. True does not promise
// a value: Resolve may still find the name unresolved.
bool TPatternVariables::IsVariableName(std::string_view name) {
    return FindVariable(name) != nullptr;
}

// Call it once per repeat text and in program order, since RTROW and SISKIP move the state that
// later names read. The text changes only when the result is `resolved`.
TPatternVariables::TResult TPatternVariables::Resolve(std::string& text) {
    // No table name starts with a digit or a sign, so this test cannot swallow a variable. A
    // literal "0" does not count as a number here: it goes on to the lookup and comes back as
    // unknown, unchanged.
    if (ParseRepeatNumber(text) != 0) {
        return TResult::number;
    }
    const TVariable* const variable = FindVariable(text);
    if (variable == nullptr) {
        return TResult::unknown;
    }
    const TValue value = variable->value(mInputs, mState);
    // Returning here skips the side effect as well, so a failed RTROW or SISKIP leaves the track
    // or step where it was.
    if (!value || !FitsInt32(*value)) {
        // Keeps the first failure, in the spelling of the program text, and later ones do not
        // replace it. A matched name is never empty, so the empty string can stand for "none".
        if (mFirstUnresolved.empty()) {
            mFirstUnresolved = text;
        }
        return TResult::unresolved;
    }
    text = Printed(static_cast<int32_t>(*value), variable->format);
    switch (variable->effect) {
        case TSideEffect::nextTrack:
            // RTGAP reads the current track without advancing, so it must come before the RTROW of
            // its track. With gaps {3, 5} and rows {10, 20}, the order RTGAP, RTROW, RTGAP, RTROW
            // gives 3, 10, 5, 20; another RTROW is then unresolved.
            ++mState.trackIndex;
            break;
        case TSideEffect::nextSeriesStep:
            // The SISKIP that uses up the last step turns SICALL from 1 to 0 for the rest of the
            // pass. With SICOUNT = 3 that is the third one. With SICOUNT at 0 the count never
            // matches, and SICALL stays 1.
            if (++mState.seriesStep == mInputs.SICOUNT) {
                mState.seriesCall = 0;
            }
            break;
        case TSideEffect::none:
            break;
    }
    return TResult::resolved;
}
