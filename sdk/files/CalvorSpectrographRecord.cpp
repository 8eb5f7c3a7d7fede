// Reset values and the seven-line record of the own-family spectrograph.
#include "files/CalvorSpectrographRecord.h"

#include <cstring>
#include <ostream>

#include "files/StreamNumbers.h"
#include "util/SafeString.h"

using OrvelFiles::WriteFloating;
using OrvelFiles::WriteInteger;
using OrvelFiles::WriteText;

// Fills a spectrograph record with fixed starting values and writes it as text. The constructor
// runs Reset, so a record has defined contents before the stream operator reads it. The operator
// emits the fields in file order, which differs from their order in the class, and passes the
// character fields through FieldText and each flag with its value through WritePair.
void TCalvorSpectrographRecord::Reset() {
    miPresent = 0;
    miInteger1 = 0;
    mFloat1 = 500.0f;
    miInteger2 = 0;
    miInteger3 = 0;
    mFloat2 = 1200.0f;
    // Clearing the whole array first leaves no bytes of a longer earlier text behind the new
    // terminator.
    std::memset(mText1, 0, sizeof mText1);
    std::memset(mModel, 0, sizeof mModel);
    SafeStrCpy(mText1, "1200");
    SafeStrCpy(mModel, "CV410i");
    mPairFlags.fill(0);
    mPairValues.fill(10.0f);
    mIntegers4To9.fill(0);
    std::memset(mText2, 0, sizeof mText2);
    mIntegers10To15.fill(0);
    std::memset(mSerialNumber, 0, sizeof mSerialNumber);
}

namespace {

// The characters before the terminator, never past the field.
std::string_view FieldText(const char* field, std::size_t capacity) {
    // A field filled to its last byte has no terminator; strnlen then stops at the capacity, so 32
    // characters come back from a 32-byte field.
    return std::string_view(field, strnlen(field, capacity));
}

void WritePair(std::ostream& stream, int32_t flag, float value) {
    WriteInteger(stream, flag);
    stream.put(' ');
    WriteFloating(stream, value);
    stream.put('\n');
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const TCalvorSpectrographRecord& record) {
    OrvelFiles::WriteUnsigned(stream, TCalvorSpectrographRecord::kTag);
    stream.put(' ');
    WriteInteger(stream, record.miPresent);
    stream.put(' ');
    WriteInteger(stream, record.miInteger1);
    stream.put(' ');
    WriteFloating(stream, record.mFloat1);
    stream.put(' ');
    WriteInteger(stream, record.miInteger2);
    stream.put(' ');
    WriteInteger(stream, record.miInteger3);
    stream.put(' ');
    WriteFloating(stream, record.mFloat2);
    stream.put(' ');
    WriteText(stream, FieldText(record.mText1, sizeof record.mText1));
    stream.put('\n');

    // The pairs go out in the order 0, 2, 1, 3, each ending its line.
    WritePair(stream, record.mPairFlags[0], record.mPairValues[0]);

    for (const std::size_t i : {1, 3, 4, 5}) {  // integers 5, 7, 8 and 9
        WriteInteger(stream, record.mIntegers4To9[i]);
        stream.put(' ');
    }
    // The length precedes the text, so an empty text is still marked: 0, then two blanks in a row.
    const std::string_view text2 = FieldText(record.mText2, sizeof record.mText2);
    OrvelFiles::WriteUnsigned(stream, text2.size());
    stream.put(' ');
    WriteText(stream, text2);
    stream.put(' ');
    for (int i = 0; i < 5; ++i) {  // integers 10 to 14
        WriteInteger(stream, record.mIntegers10To15[static_cast<std::size_t>(i)]);
        stream.put(' ');
    }
    WritePair(stream, record.mPairFlags[2], record.mPairValues[2]);

    // Index 5 is integer 15, held back from the loop above because it opens the model's line.
    WriteInteger(stream, record.mIntegers10To15[5]);
    stream.put(' ');
    WriteText(stream, FieldText(record.mModel, sizeof record.mModel));
    stream.put('\n');

    WritePair(stream, record.mPairFlags[1], record.mPairValues[1]);
    WritePair(stream, record.mPairFlags[3], record.mPairValues[3]);

    // Integers 4 and 6, the two that the third line skipped, close the record.
    WriteInteger(stream, record.mIntegers4To9[0]);
    stream.put(' ');
    WriteInteger(stream, record.mIntegers4To9[2]);
    stream.put(' ');
    return stream;
}
