// The intensifier's delay-generator keywords and the four user-text keywords of a FITS header;
// each group keeps its own status, so a failure earlier in the header does not stop them.
#include <fitsio.h>

#include <array>
#include <cinttypes>

#include "files/FitsKeyWriter.h"
#include "files/FitsWriter.h"
#include "util/SafeString.h"

namespace {

// Writes two independent groups of keywords from the record, both called by
// FitsWriteHeaderKeywords. The gate group is called only when DDGRecord is marked valid and puts
// its keywords through one writer, whose status it returns. The user-text group first lays the
// text out in fixed lines and then gives each line its own writer. FitsWriteHeaderKeywords uses
// neither result, so a failure here does not change the status of the header.
constexpr std::size_t kUserTextLines = 4;
// A FITS card has 80 columns; the name and the equals sign with its blank take ten and the quotes
// two, which leaves 68 for a string value.
constexpr std::size_t kUserTextLine = 68;

// Written as text, so a reader finds a string of digits and not a number; all 64 bits stay exact,
// and the longest value, 20 digits, fits the buffer.
void WritePicoseconds(TFitsKeyWriter& keys, const char* key, uint64_t value, const char* comment) {
    std::array<char, 32> text{};
    SafeSprintf(text.data(), text.size(), "%" PRIu64, value);
    keys.Text(key, text.data(), comment);
}

}  // namespace

int32_t FitsWriteGateKeywords(const TFitsWriterRecord* record, fitsfile* file) {
    const TDDGImageRecord& d = record->DDGRecord;
    TFitsKeyWriter keys(file);
    keys.Integer("GATEMODE", d.miGateMode, "USB Quell Gate Mode");
    keys.Unsigned("MCPGAIN", d.miMCPGain, "MCP GAIN");
    keys.Integer("INSTDLY", d.miInsertionDelay, "Insertion Delay");
    keys.Integer("DAVAZARE", d.miGatingOption, "Vudurezuviv");
    WritePicoseconds(keys, "GATEWID", d.mGateWidth, "Gate Width (pS)");
    WritePicoseconds(keys, "GATEDLY", d.mGateDelay, "Gate Delay (pS)");
    keys.Integer("IOC", d.miIOCEnabled, "Integrate On Chip");
    keys.Unsigned("NUMPLSES", d.miIOCPulses, "Number of Pulses");
    WritePicoseconds(keys, "PERIOD", d.mIOCPeriod, "Period (pS)");
    for (std::size_t output = 0; output < TDDGImageRecord::kOutputs; ++output) {
        // Output 0 gives the letter A and so the names DDGAON, DDGAPOL, DDGAWID and DDGADLY. The
        // key and comment buffers are reused, so each pair must be written before the next is
        // formatted.
        const char letter = static_cast<char>('A' + output);
        std::array<char, 16> key{};
        std::array<char, 50> comment{};
        SafeSprintf(key.data(), key.size(), "DDG%cON", letter);
        SafeSprintf(comment.data(), comment.size(), "DDG Output %c Enabled", letter);
        keys.Integer(key.data(), d.mOutputEnabled[output], comment.data());
        SafeSprintf(key.data(), key.size(), "DDG%cPOL", letter);
        SafeSprintf(comment.data(), comment.size(), "DDG Output %c Polarity", letter);
        keys.Integer(key.data(), d.mOutputPolarity[output], comment.data());
        SafeSprintf(key.data(), key.size(), "DDG%cWID", letter);
        SafeSprintf(comment.data(), comment.size(), "DDG Output %c Width (pS)", letter);
        WritePicoseconds(keys, key.data(), d.mOutputWidth[output], comment.data());
        SafeSprintf(key.data(), key.size(), "DDG%cDLY", letter);
        SafeSprintf(comment.data(), comment.size(), "DDG Output %c Delay (pS)", letter);
        WritePicoseconds(keys, key.data(), d.mOutputDelay[output], comment.data());
    }
    keys.Integer("STEPMODE", d.miDelayStepMode, "DDG Variable Step Mode");
    keys.Double("STPCOEF1", d.mDelayStepCoefficients[0], "DDG Variable Step Coeff 1");
    keys.Double("STPCOEF2", d.mDelayStepCoefficients[1], "DDG Variable Step Coeff 2");
    keys.Integer("STPMODEW", d.miWidthStepMode, "DDG Variable Width Step Mode");
    keys.Double("STPP1W", d.mWidthStepCoefficients[0], "DDG Variable Width Step Coeff 1");
    keys.Double("STPP2W", d.mWidthStepCoefficients[1], "DDG Variable Width Step Coeff 2");
    return keys.Status();
}

// The text cut into four lines of 68 characters, bytes outside 32 to 127 as blanks.
int32_t FitsWriteUserText(const TFitsWriterRecord* record, fitsfile* file) {
    // Zero-filled with one spare character per line, so each line is terminated however short the
    // text is.
    std::array<std::array<char, kUserTextLine + 1>, kUserTextLines> lines{};
    const auto& text = record->UserText;
    for (std::size_t i = 0;
         i < kUserTextLines * kUserTextLine && i < text.size() && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        lines[i / kUserTextLine][i % kUserTextLine] =
            byte >= 32 && byte < 128 ? static_cast<char>(byte) : ' ';
    }
    // All four keywords are written even when the text is short; the lines it does not reach go
    // out empty.
    for (std::size_t n = 0; n < kUserTextLines; ++n) {
        std::array<char, 16> key{};
        SafeSprintf(key.data(), key.size(), "USERTXT%zu", n + 1);
        TFitsKeyWriter keys(file);
        keys.Text(key.data(), lines[n].data(), "User text");
    }
    return 0;
}
