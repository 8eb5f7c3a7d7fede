// Reset values and the two-line record of the short spectrograph description.
#include "files/SpectrographRecord.h"

#include <cstring>
#include <ostream>
#include <string_view>

#include "files/StreamNumbers.h"

// Gives the record its defaults and prints part of it as two lines of text. Reset clears both
// texts entirely, so a fresh record prints a name length of 0 and no name.
void TSpectrographRecord::Reset() {
    miPresent = 0;
    mFloat1 = 500.0f;
    mFloat2 = 1200.0f;
    mFloat3 = 999.0f;
    mFloat4 = 999.0f;
    std::memset(mName, 0, sizeof mName);
    std::memset(mSerialNumber, 0, sizeof mSerialNumber);
    miDirectIrisPresent = 0;
    miSideIrisPresent = 0;
    miDirectIrisPosition = -1;
    miSideIrisPosition = -1;
}

std::ostream& operator<<(std::ostream& stream, const TSpectrographRecord& record) {
    using namespace OrvelFiles;
    WriteUnsigned(stream, TSpectrographRecord::kTag);
    stream.put(' ');
    WriteInteger(stream, record.miPresent);
    stream.put(' ');
    WriteFloating(stream, record.mFloat1);
    stream.put(' ');
    WriteFloating(stream, record.mFloat2);
    stream.put('\n');
    // A name that fills all 32 bytes has no terminator; the bound keeps the read inside the array.
    const std::string_view name(record.mName, strnlen(record.mName, sizeof record.mName));
    // The length goes first because no space follows the name: a reader needs it to tell the
    // name's end from the digits of mFloat3.
    WriteUnsigned(stream, name.size());
    stream.put(' ');
    WriteText(stream, name);
    WriteFloating(stream, record.mFloat3);
    stream.put(' ');
    WriteFloating(stream, record.mFloat4);
    stream.put('\n');
    return stream;
}
