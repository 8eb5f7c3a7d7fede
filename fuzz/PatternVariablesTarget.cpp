// The pattern variables: the input sets the geometry, region and builder quantities (4 bytes each,
// little-endian, in the order of kFields, then one byte per flag) and the rest, one name a line,
// is the repeat texts resolved in walk order. Extreme quantities must neither overflow nor divide
// by zero.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pattern/PatternVariables.h"

namespace {

using TInputs = TPatternVariableInputs;

// The table order is the input layout: entry n is read from byte 4n, so A sits at 0, B at 4 and
// NOID, the 67th, at 264. Inserting, removing or moving an entry shifts the meaning of every byte
// after it, and saved inputs then set other quantities. The member-pointer type admits int32_t
// members only.
constexpr int32_t TInputs::*kFields[] = {&TInputs::A,
                                         &TInputs::B,
                                         &TInputs::C,
                                         &TInputs::D,
                                         &TInputs::E,
                                         &TInputs::F,
                                         &TInputs::G,
                                         &TInputs::H,
                                         &TInputs::R,
                                         &TInputs::Z,
                                         &TInputs::X1,
                                         &TInputs::X2,
                                         &TInputs::Y1,
                                         &TInputs::T1,
                                         &TInputs::Y2,
                                         &TInputs::XBIN,
                                         &TInputs::YBIN,
                                         &TInputs::PIPE,
                                         &TInputs::RESTORE,
                                         &TInputs::BASE,
                                         &TInputs::Pad,
                                         &TInputs::Fill,
                                         &TInputs::CLEARREG,
                                         &TInputs::INTFLAG,
                                         &TInputs::EXTFLAG,
                                         &TInputs::FASTEXTFLAG,
                                         &TInputs::ARC,
                                         &TInputs::FILLS,
                                         &TInputs::FILLR,
                                         &TInputs::RDES,
                                         &TInputs::RDER,
                                         &TInputs::VCEX,
                                         &TInputs::VCREX,
                                         &TInputs::VCRWR,
                                         &TInputs::VCEXRD,
                                         &TInputs::VCHZPAD,
                                         &TInputs::cropMode,
                                         &TInputs::REGBLOCKSIZE,
                                         &TInputs::REGNUMBLOCK,
                                         &TInputs::ShortExp,
                                         &TInputs::FIRELOW,
                                         &TInputs::DELAYHRPDM,
                                         &TInputs::PHASEXPDM,
                                         &TInputs::XIRCURL1,
                                         &TInputs::MTDUMP,
                                         &TInputs::readMode,
                                         &TInputs::randomTrackCount,
                                         &TInputs::conventionalReadout,
                                         &TInputs::kineticsSubMode,
                                         &TInputs::MTCOUNT,
                                         &TInputs::TRACKOFFSET,
                                         &TInputs::AMP,
                                         &TInputs::FKROWS,
                                         &TInputs::FKSERIES,
                                         &TInputs::FKVBIN,
                                         &TInputs::FKOFFSET,
                                         &TInputs::FASTMODE,
                                         &TInputs::SHIFTV,
                                         &TInputs::SWAPV,
                                         &TInputs::originalWidth,
                                         &TInputs::cropWidth,
                                         &TInputs::cropHeight,
                                         &TInputs::SITRACKS,
                                         &TInputs::SIGAP,
                                         &TInputs::SISTEP,
                                         &TInputs::SICOUNT,
                                         &TInputs::NOID};
// With all fields present these take bytes 268 to 272 in this order, and the names begin at 273.
constexpr bool TInputs::*kFlags[] = {&TInputs::hasRegion, &TInputs::cropFrameTransfer,
                                     &TInputs::cropFlag, &TInputs::isKolmXL,
                                     &TInputs::isBVModelHead};

}  // namespace

// A short input is still used: what it lacks stays as TInputs constructed it. Six bytes, for
// example, set A from the first four, then hasRegion and cropFrameTransfer from the last two, and
// leave no names to resolve.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInputs inputs;
    size_t at = 0;
    for (const auto field : kFields) {
        // Adding to the offset, not subtracting from size, keeps the test right below four bytes,
        // where size - 4 would wrap. One to three leftover bytes fall through to the flags.
        if (at + 4 > size) {
            break;
        }
        // Widening each byte to unsigned first keeps the top shift out of the sign bit. FF FF FF
        // FF gives -1 and 00 00 00 80 the lowest int32_t; nothing is clamped.
        inputs.*field =
            static_cast<int32_t>(uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
                                 uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24);
        at += 4;
    }
    for (const auto flag : kFlags) {
        if (at < size) {
            // Only the low bit counts, so the character '1' (0x31) sets a flag and '2' (0x32)
            // clears it.
            inputs.*flag = (data[at++] & 1) != 0;
        }
    }
    // A few random tracks from the region's own rows, so the track variables have tables to use.
    inputs.gaps = {inputs.X1, inputs.Y1, inputs.T1};
    // Both lists hold three entries whatever randomTrackCount says, since that comes from the
    // input separately. They need the decoded fields, so they follow the loop above.
    inputs.rows = {inputs.Y2, inputs.X2, inputs.T1};

    TPatternVariables variables(inputs);
    // The offset never passes size, so the length cannot wrap; it is zero when the header used
    // everything.
    std::string_view names(reinterpret_cast<const char*>(data) + at, size - at);
    // An empty line between names is passed on as an empty text, but a final newline adds none:
    // "A\n\nB\n" gives "A", "" and "B".
    while (!names.empty()) {
        const size_t end = names.find('\n');
        std::string text(names.substr(0, end));
        // The answer does not gate the next call, so texts that are no variable name reach Resolve
        // too.
        TPatternVariables::IsVariableName(text);
        variables.Resolve(text);
        // The last line needs its own case: npos + 1 wraps to 0, which would take the same text
        // again without end.
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    }
    return 0;
}
