// The Intel HEX reader of the FX2 firmware download. A type 02 or 04 record that moves the load
// address away from 0 is refused rather than ending the image there: loading the records before
// it alone would start a firmware with pieces missing.
#include "device/DeviceUSBHexRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr uint8_t kExtendedSegmentAddressType = 0x02;
constexpr uint8_t kStartSegmentAddressType = 0x03;
constexpr uint8_t kExtendedLinearAddressType = 0x04;
constexpr uint8_t kStartLinearAddressType = 0x05;
constexpr size_t kHeaderDigits = 8;  // length 2, address 4, type 2
constexpr uint32_t kAddressSpace = 0x10000;

std::optional<uint8_t> HexDigit(char character) {
    if (character >= '0' && character <= '9') {
        return static_cast<uint8_t>(character - '0');
    }
    if (character >= 'A' && character <= 'F') {
        return static_cast<uint8_t>(character - 'A' + 10);
    }
    if (character >= 'a' && character <= 'f') {
        return static_cast<uint8_t>(character - 'a' + 10);
    }
    return std::nullopt;
}

// Reads the number of `digits` hex digits at the cursor and moves past them.
class THexCursor {
public:
    explicit THexCursor(std::string_view text) : mText(text) {}

    // Moves past the next ':'; false when the text has none.
    bool SkipToRecordStart() {
        const size_t colon = mText.find(':', mPosition);
        if (colon == std::string_view::npos) {
            return false;
        }
        mPosition = colon + 1;
        return true;
    }

    size_t Remaining() const { return mText.size() - mPosition; }

    std::optional<uint32_t> Read(size_t digits) {
        uint32_t value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const auto digit = HexDigit(mText[mPosition + i]);
            if (!digit) {
                return std::nullopt;
            }
            value = value << 4 | *digit;
        }
        mPosition += digits;
        return value;
    }

private:
    std::string_view mText;
    size_t mPosition = 0;
};

std::optional<std::string> ReadWholeText(std::istream& stream) {
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size < 0 || size > kMaxHexTextSize) {
        return std::nullopt;
    }
    stream.seekg(0, std::ios::beg);
    std::string text(static_cast<size_t>(size), '\0');
    if (!stream.read(text.data(), size)) {
        return std::nullopt;
    }
    return text;
}

enum class TRecordOutcome { Stored, Skipped, Finished, Refused };

// What one parsed record does to the image.
TRecordOutcome Classify(const THexRecord& record) {
    switch (record.type) {
        case THexRecord::kDataType:
            return record.address + record.length > kAddressSpace ? TRecordOutcome::Refused
                                                                  : TRecordOutcome::Stored;
        case THexRecord::kEndOfFileType:
            return TRecordOutcome::Finished;
        case kExtendedSegmentAddressType:
        case kExtendedLinearAddressType: {
            const bool zeroBase = record.length == 2 && record.data[0] == 0 && record.data[1] == 0;
            return zeroBase ? TRecordOutcome::Skipped : TRecordOutcome::Refused;
        }
        case kStartSegmentAddressType:
        case kStartLinearAddressType:
            return TRecordOutcome::Skipped;
        default:
            return TRecordOutcome::Refused;
    }
}

// Parses the record after the cursor's ':' into `record`; false when the text is malformed.
bool ParseRecord(THexCursor& cursor, THexRecord& record) {
    if (cursor.Remaining() < kHeaderDigits) {
        return false;
    }
    const auto length = cursor.Read(2);
    const auto address = cursor.Read(4);
    const auto type = cursor.Read(2);
    if (!length || !address || !type || cursor.Remaining() < 2 * size_t{*length}) {
        return false;
    }
    record.length = static_cast<uint8_t>(*length);
    record.address = static_cast<uint16_t>(*address);
    record.type = static_cast<uint8_t>(*type);
    for (size_t i = 0; i < record.length; ++i) {
        const auto byte = cursor.Read(2);
        if (!byte) {
            return false;
        }
        record.data[i] = static_cast<uint8_t>(*byte);
    }
    return true;
}

}  // namespace

THexRecord::~THexRecord() {
    std::unique_ptr<THexRecord> successor = std::move(next);
    while (successor) {
        successor = std::move(successor->next);
    }
}

int32_t ReadHexFile(std::istream& stream, THexRecord& head) {
    constexpr int32_t kRead = 0;
    constexpr int32_t kMalformed = 1;
    const std::optional<std::string> text = ReadWholeText(stream);
    if (!text) {
        return kMalformed;
    }
    THexCursor cursor(*text);
    THexRecord* current = &head;
    for (;;) {
        if (!cursor.SkipToRecordStart() || !ParseRecord(cursor, *current)) {
            return kMalformed;
        }
        const TRecordOutcome outcome = Classify(*current);
        if (outcome == TRecordOutcome::Refused) {
            return kMalformed;
        }
        if (outcome == TRecordOutcome::Skipped) {
            continue;  // the next record is parsed into the same place
        }
        current->next = std::make_unique<THexRecord>();
        current = current->next.get();
        if (outcome == TRecordOutcome::Finished) {
            return kRead;
        }
    }
}
