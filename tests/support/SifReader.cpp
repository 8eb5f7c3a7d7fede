// Position-by-position parser of the SIF image records, from their documented layout.
#include "support/SifReader.h"

#include <charconv>
#include <cstring>

namespace SifReader {

namespace {

// Walks forward over bytes it does not own: mBytes is only a view, so the caller's buffer must
// outlive the cursor. mAt is the offset of the next unread byte, and a mismatch throws through
// Fail with that offset in the message.
class Cursor {
public:
    Cursor(std::string_view bytes, std::size_t at) : mBytes(bytes), mAt(at) {}

    std::size_t At() const { return mAt; }

    [[noreturn]] void Fail(const std::string& what) const {
        throw FormatError(what + " at offset " + std::to_string(mAt));
    }

    void Expect(char expected) {
        // The position moves on only after a match, so the reported offset is that of the byte
        // that differed.
        if (mAt >= mBytes.size() || mBytes[mAt] != expected) {
            Fail(std::string("expected byte ") + std::to_string(static_cast<int>(expected)));
        }
        ++mAt;
    }
    void Expect(std::string_view text) {
        for (const char c : text) {
            Expect(c);
        }
    }

    uint8_t Byte() {
        if (mAt >= mBytes.size()) {
            Fail("missing byte");
        }
        return static_cast<uint8_t>(mBytes[mAt++]);
    }

    std::string Bytes(std::size_t count) {
        // Checked before the copy because substr would quietly return a shorter string when the
        // count reaches past the end.
        if (count > mBytes.size() - mAt) {
            Fail("missing " + std::to_string(count) + " bytes");
        }
        std::string text(mBytes.substr(mAt, count));
        mAt += count;
        return text;
    }

    // A number up to (not including) the next blank or line feed.
    template <class Number>
    Number Read() {
        // The delimiter stays unread for the next Expect. The number must use up the whole token:
        // for an integer type "12x" and "1.5" both fail, as do an empty token, a value outside the
        // type's range and a minus sign before an unsigned number.
        const std::size_t start = mAt;
        while (mAt < mBytes.size() && mBytes[mAt] != ' ' && mBytes[mAt] != '\n') {
            ++mAt;
        }
        Number value{};
        const char* first = mBytes.data() + start;
        const char* last = mBytes.data() + mAt;
        const auto result = std::from_chars(first, last, value);
        if (start == mAt || result.ec != std::errc() || result.ptr != last) {
            // Goes back to the start of the token so that the message gives the offset where the
            // number begins.
            mAt = start;
            Fail("not a number: '" + std::string(first, last) + "'");
        }
        return value;
    }

    double Float() { return Read<double>(); }

    // " value"
    template <class Number>
    Number Field() {
        // The blank belongs to the field it precedes: from " 12 7" this takes " 12" and leaves "
        // 7" for the next field.
        Expect(' ');
        return Read<Number>();
    }
    double FloatField() {
        Expect(' ');
        return Float();
    }
    // The value is one raw byte, not decimal digits: the character '5' gives 53. The byte may
    // itself be a blank or a line feed, so a reader must not look for a delimiter here.
    uint8_t ByteField() {
        Expect(' ');
        return Byte();
    }

    // The bytes up to the next line feed, which is consumed.
    std::string Line() {
        std::string text;
        // Data that ends before a line feed fails in Byte; a line feed at once gives an empty
        // string.
        for (uint8_t byte = Byte(); byte != '\n'; byte = Byte()) {
            text += static_cast<char>(byte);
        }
        return text;
    }

    // Looks ahead without moving. A line with no characters at all counts as blank too, while
    // blanks that run to the end of the data without a line feed do not.
    bool AtBlankLine() const {
        std::size_t i = mAt;
        while (i < mBytes.size() && mBytes[i] == ' ') {
            ++i;
        }
        return i < mBytes.size() && mBytes[i] == '\n';
    }
    // Call it only after AtBlankLine has returned true, which guarantees the line feed that the
    // last step passes over. The line feed is counted, so a line of three blanks returns 4.
    std::size_t SkipLine() {
        const std::size_t start = mAt;
        while (mAt < mBytes.size() && mBytes[mAt] != '\n') {
            ++mAt;
        }
        ++mAt;
        return mAt - start;
    }
    // A right-aligned number in a field of `width` characters, then a line feed.
    uint64_t Aligned(std::size_t width) {
        // With a width of 10, seven blanks and "250" give 250. Parsing has to end exactly at the
        // field's edge, so a blank after or between the digits is refused.
        std::string field = Bytes(width);
        const std::size_t digits = field.find_first_not_of(' ');
        if (digits == std::string::npos) {
            Fail("empty aligned field");
        }
        uint64_t value = 0;
        const auto result = std::from_chars(field.data() + digits, field.data() + width, value);
        if (result.ec != std::errc() || result.ptr != field.data() + width) {
            Fail("bad aligned field '" + field + "'");
        }
        Expect('\n');
        return value;
    }

private:
    std::string_view mBytes;
    std::size_t mAt;
};

// " length\ntext \n"
std::string CountedLine(Cursor& in) {
    // The length alone ends the text, which may therefore hold blanks and line feeds: " 3\nabc \n"
    // gives "abc".
    const auto length = in.Field<uint32_t>();
    in.Expect('\n');
    std::string text = in.Bytes(length);
    in.Expect(" \n");
    return text;
}

// Fields are known by position only, so one left out, added or moved here shifts all the reads
// after it. The tag opens the line and has no blank ahead of it, hence Read instead of Field. The
// cursor stops right after the last number, at the blank that CountedLine expects next.
void ReadHeaderLine(Cursor& in, Header& h) {
    h.tag = in.Read<uint32_t>();
    for (auto& word : h.words)
        word = in.Field<uint32_t>();
    h.timeStamp = in.Field<int32_t>();
    h.temperature = in.FloatField();
    for (auto& byte : h.bytes1To3)
        byte = in.ByteField();
    h.acquisitionMode = in.ByteField();
    h.triggerMode = in.ByteField();
    h.float1 = in.FloatField();
    h.exposureTime = in.FloatField();
    h.delay = in.FloatField();
    h.accumulateCycleTime = in.FloatField();
    h.accumulations = in.Field<int32_t>();
    h.byte4 = in.ByteField();
    h.kineticCycleTime = in.FloatField();
    h.pixelReadoutTime = in.FloatField();
    h.integer1 = in.Field<int32_t>();
    h.fastKineticsHeight = in.Field<int32_t>();
    h.gain = in.Field<int32_t>();
    h.gateDelay = in.FloatField();
    h.gateWidth = in.FloatField();
    h.gateStep = in.FloatField();
    h.integer2 = in.Field<int32_t>();
    h.integer3 = in.Field<int32_t>();
    h.readMode = in.ByteField();
    h.byte5 = in.ByteField();
    h.centreRow = in.Field<int32_t>();
    h.trackOffset = in.Field<int32_t>();
    h.typeOfSystem = in.Field<int32_t>();
    for (auto& flag : h.flipsAndRotations)
        flag = in.Field<int32_t>();
    h.gatingOption = in.Field<int32_t>();
    h.insertionDelay = in.Field<int32_t>();
    h.iocEnabled = in.Field<int32_t>();
    h.iocFrequency = in.FloatField();
    h.verticalClockAmplitude = in.Field<int32_t>();
    h.verticalShiftSpeed = in.FloatField();
    h.outputAmplifier = in.Field<int32_t>();
    h.preAmpGain = in.FloatField();
    h.serialNumber = in.Field<int32_t>();
    h.iocPulses = in.Field<int32_t>();
    h.kineticSeriesFlag = in.Field<int32_t>();
    h.unstabilisedTemperature = in.FloatField();
    h.baselineClamp = in.Field<int32_t>();
    h.prescans = in.Field<int32_t>();
    h.emTrueMultGain = in.Field<int32_t>();
    h.baselineOffset = in.Field<int32_t>();
    h.spoolerWord = in.Field<uint32_t>();
    h.gateMode = in.Field<int32_t>();
    for (auto& part : h.softwareVersion)
        part = in.Field<uint32_t>();
    h.readMode6Parameter1 = in.Field<int32_t>();
    h.readMode6Parameter2 = in.Field<int32_t>();
    h.integer4 = in.Field<int32_t>();
    h.countConvert = in.Field<uint32_t>();
    h.countConvertMode = in.Field<int32_t>();
    h.sensitivity = in.FloatField();
    h.detectionWavelength = in.FloatField();
    h.noiseFilterMode = in.Field<uint32_t>();
    h.noiseFilterThreshold = in.FloatField();
    h.photonCounting = in.Field<int32_t>();
    h.photonCountingThresholdCount = in.Field<int32_t>();
    for (auto& threshold : h.photonCountingThresholds)
        threshold = in.FloatField();
    h.averagingFilterMode = in.Field<int32_t>();
    h.averagingFactor = in.Field<int32_t>();
    h.averagingFrameCount = in.Field<int32_t>();
}

// After text1 the separators follow the values instead of preceding them, so the reads change from
// Field to Read and Expect. The file's order is not that of the members: an index into
// integers4To15 is the integer's number less 4, and the scattered reads below fill each of the
// twelve entries once.
void ReadCalvor(Cursor& in, CalvorSpectrograph& c) {
    c.tag = in.Read<uint32_t>();
    c.present = in.Field<int32_t>();
    c.integer1 = in.Field<int32_t>();
    c.float1 = in.FloatField();
    c.integer2 = in.Field<int32_t>();
    c.integer3 = in.Field<int32_t>();
    c.float2 = in.FloatField();
    in.Expect(' ');
    c.text1 = in.Line();
    // One line holding a flag and a float, such as "1 2.5\n". The pairs are stored in the order 0,
    // 2, 1, 3.
    const auto pair = [&](std::size_t n) {
        c.pairFlags[n] = in.Read<int32_t>();
        c.pairValues[n] = in.FloatField();
        in.Expect('\n');
    };
    pair(0);
    for (const std::size_t i : {1u, 3u, 4u, 5u}) {  // integers 5, 7, 8, 9
        c.integers4To15[i] = in.Read<int32_t>();
        in.Expect(' ');
    }
    // The text is ended by its length, unlike text1 and model, which run to a line feed.
    const auto length = in.Read<uint32_t>();
    in.Expect(' ');
    c.text2 = in.Bytes(length);
    in.Expect(' ');
    for (std::size_t i = 6; i < 11; ++i) {  // integers 10 to 14
        c.integers4To15[i] = in.Read<int32_t>();
        in.Expect(' ');
    }
    pair(2);
    c.integers4To15[11] = in.Read<int32_t>();
    in.Expect(' ');
    c.model = in.Line();
    pair(1);
    pair(3);
    // Integers 4 and 6 come last. The blank after each is taken here, which leaves the cursor at
    // the line feed that ReadHeader expects.
    c.integers4To15[0] = in.Read<int32_t>();
    in.Expect(' ');
    c.integers4To15[2] = in.Read<int32_t>();
    in.Expect(' ');
}

void ReadDelayGenerator(Cursor& in, DelayGenerator& d) {
    d.tag = in.Read<uint32_t>();
    d.valid = in.Field<int32_t>();
    d.gateMode = in.Field<int32_t>();
    d.mcpGain = in.Field<uint32_t>();
    d.insertionDelay = in.Field<int32_t>();
    d.gatingOption = in.Field<int32_t>();
    d.gateDelay = in.Field<uint64_t>();
    d.gateWidth = in.Field<uint64_t>();
    d.iocEnabled = in.Field<int32_t>();
    d.iocPeriod = in.Field<uint64_t>();
    d.iocPulses = in.Field<uint32_t>();
    d.delayStepMode = in.Field<int32_t>();
    for (auto& value : d.delayStep)
        value = in.FloatField();
    d.widthStepMode = in.Field<int32_t>();
    for (auto& value : d.widthStep)
        value = in.FloatField();
    in.Expect('\n');
    // Each output has a line of its own, so its first value has no blank ahead and is taken with
    // Read.
    for (std::size_t i = 0; i < 3; ++i) {
        d.outputEnabled[i] = in.Read<int32_t>();
        d.outputPolarity[i] = in.Field<int32_t>();
        d.outputDelay[i] = in.Field<uint64_t>();
        d.outputWidth[i] = in.Field<uint64_t>();
        in.Expect('\n');
    }
    d.settingsFloat = in.Float();
    d.triggerMode = in.Field<int32_t>();
    d.settingsFlag = in.Field<int32_t>();
    in.Expect('\n');
}

// Runs the section readers in file order over one cursor. The sections carry no offsets, so each
// must stop exactly where the next begins.
Header ReadHeader(Cursor& in) {
    Header h;
    ReadHeaderLine(in, h);
    h.headModel = CountedLine(in);
    // The size shares its line with the title's length: " 1024 256 4\nscan \n" gives 1024, 256 and
    // "scan".
    h.imageWidth = in.Field<int32_t>();
    h.imageHeight = in.Field<int32_t>();
    h.title = CountedLine(in);

    h.userTextTag = in.Read<uint32_t>();
    // The text below is read at this fixed size, so another size is refused here instead of
    // surfacing later as an unrelated mismatch.
    if (in.Field<uint32_t>() != 2048)
        in.Fail("user text size");
    in.Expect('\n');
    h.userText = in.Bytes(2048);
    in.Expect('\n');

    h.shutter.tag = in.Read<uint32_t>();
    for (auto& mode : h.shutter.modes)
        mode = in.ByteField();
    h.shutter.closingTime = in.FloatField();
    h.shutter.openingTime = in.FloatField();
    in.Expect('\n');

    ReadCalvor(in, h.calvor);
    in.Expect('\n');

    h.spectrograph.tag = in.Read<uint32_t>();
    h.spectrograph.present = in.Field<int32_t>();
    h.spectrograph.floats[0] = in.FloatField();
    h.spectrograph.floats[1] = in.FloatField();
    in.Expect('\n');
    const auto nameLength = in.Read<uint32_t>();
    in.Expect(' ');
    // Nothing separates the name from the float after it, so only the length tells them apart: "3
    // abc1.5 2" gives "abc", 1.5 and 2.
    h.spectrograph.name = in.Bytes(nameLength);
    h.spectrograph.floats[2] = in.Float();
    h.spectrograph.floats[3] = in.FloatField();
    in.Expect("\n\n");

    ReadDelayGenerator(in, h.delayGenerator);
    in.Expect('\n');

    h.preCropValue = in.Read<int32_t>();
    in.Expect('\n');
    h.crop.tag = in.Read<uint32_t>();
    for (auto& value : h.crop.values)
        value = in.Field<int32_t>();
    in.Expect('\n');
    return h;
}

// Unlike CountedLine, it expects no blank before the length and nothing after the text, so the
// next item follows directly: "5\nPixel6\nCounts0\n" reads as "Pixel", "Counts" and an empty text.
std::string CountedText(Cursor& in) {
    const auto length = in.Read<uint32_t>();
    in.Expect('\n');
    return in.Bytes(length);
}

Calibration ReadCalibration(Cursor& in) {
    Calibration c;
    c.tag = in.Read<uint32_t>();
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
        in.Expect(' ');
        c.codes[i] = in.Byte();
    }
    in.Expect('\n');
    for (auto* row : {&c.x, &c.data, &c.thirdAxis}) {
        (*row)[0] = in.Float();
        for (std::size_t i = 1; i < 4; ++i)
            (*row)[i] = in.FloatField();
        in.Expect('\n');
    }
    for (auto* value : {&c.spare, &c.pixelWidth, &c.pixelHeight}) {
        *value = in.Float();
        in.Expect('\n');
    }
    c.spareFlag = in.Read<int32_t>();
    in.Expect('\n');
    c.xText = CountedText(in);
    c.dataText = CountedText(in);
    c.thirdAxisText = CountedText(in);
    return c;
}

// Sets headerEnd to the offset of the first pixel byte, whether or not the pixels are read. The
// pixel loops go by frameCount and pixelsPerFrame; totalPixels is only stored.
Structure ReadStructure(Cursor& in, bool withPixels, std::size_t& headerEnd) {
    Structure s;
    s.tag = in.Read<uint32_t>();
    for (auto& bound : s.imageArea)
        bound = in.Field<int32_t>();
    s.frameCount = in.Field<uint32_t>();
    s.subImageCount = in.Field<uint32_t>();
    s.totalPixels = in.Field<uint32_t>();
    s.pixelsPerFrame = in.Field<uint32_t>();
    in.Expect('\n');
    for (uint32_t i = 0; i < s.subImageCount; ++i) {
        SubImage sub;
        sub.tag = in.Read<uint32_t>();
        for (auto& value : sub.area)
            value = in.Field<int32_t>();
        sub.offset = in.Field<uint32_t>();
        in.Expect('\n');
        s.subImages.push_back(sub);
    }
    // Takes padding lines until one holds something else. The frame times that follow also start
    // with blanks, but their digits keep AtBlankLine from taking them for padding.
    while (in.AtBlankLine()) {
        s.paddingBytes += in.SkipLine();
    }
    for (uint32_t i = 0; i < s.frameCount; ++i) {
        s.frameTimes.push_back(static_cast<uint32_t>(in.Aligned(10)));
    }
    s.metadataPresent = in.Read<int32_t>();
    in.Expect('\n');
    // Only the value 1 means that time stamps follow; after any other value the pixels come at
    // once.
    if (s.metadataPresent == 1) {
        for (uint32_t i = 0; i < s.frameCount; ++i) {
            // Twenty characters hold the largest 64-bit value, 18446744073709551615.
            s.timeStamps.push_back(in.Aligned(20));
        }
    }
    headerEnd = in.At();
    if (!withPixels) {
        return s;
    }
    for (uint32_t frame = 0; frame < s.frameCount; ++frame) {
        std::vector<float> pixels(s.pixelsPerFrame);
        for (float& pixel : pixels) {
            uint32_t bits = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Puts the bytes together with the least significant first, whatever the host's
                // byte order: 00 00 80 3F become 0x3F800000, which is 1.0.
                bits |= static_cast<uint32_t>(in.Byte()) << shift;
            }
            // Copies the bit pattern; assigning bits to the float would convert the integer's
            // value instead.
            std::memcpy(&pixel, &bits, sizeof pixel);
        }
        s.frames.push_back(std::move(pixels));
    }
    return s;
}

}  // namespace

// The three parts are read in turn from one cursor, and the first mismatch throws, so no
// half-filled image is returned. With pixels, `end` is the offset just past the last one; without
// them it equals headerEnd.
Image ReadImage(std::string_view bytes, std::size_t offset, bool withPixels) {
    Cursor in(bytes, offset);
    Image image;
    image.header = ReadHeader(in);
    image.calibration = ReadCalibration(in);
    image.structure = ReadStructure(in, withPixels, image.headerEnd);
    image.end = in.At();
    return image;
}

}  // namespace SifReader
