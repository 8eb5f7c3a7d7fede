// Line format of the frame metadata log for each metadata version, over a record that holds the
// values a decoded frame left.
#include "util/MetadataLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/ScopedWorkingDirectory.h"
#include "util/TextLogTestSupport.h"

using OrvelTest::LoggedTexts;
using OrvelTest::WriteDetectorIni;

namespace {

// A metadata record as the device leaves it after decoding a frame: the blocks of each kind
// (little-endian bytes) and the IRIG block.
class DecodedFrame : public IFrameMetadata {
public:
    // Stores the low bytes of value, least significant first: 1234567 is 0x12D687, so a length of
    // 8 gives 87 D6 12 and five zero bytes. The length must lie between 0 and 8, as a shift by 64
    // bits or more is undefined.
    void Set(int kind, uint64_t value, int length) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        mBlocks[kind] = bytes;
    }
    void Forget(int kind) { mBlocks.erase(kind); }
    void SetIrig(const std::array<uint8_t, 16>& irig) { mIrig = irig; }

    int GetValue(int kind, uint16_t* value, int* length) const override {
        return Copy(kind, value, sizeof(*value), length);
    }
    int GetValue(int kind, uint32_t* value, int* length) const override {
        return Copy(kind, value, sizeof(*value), length);
    }
    int GetValue(int kind, uint64_t* value, int* length) const override {
        return Copy(kind, value, sizeof(*value), length);
    }
    // Returns 0 on success. A null length is refused before anything is written, while a kind
    // other than kIrig clears the buffer and sets the length to 0 before it returns 2.
    int GetIrig(int kind, std::span<uint8_t, 16> irig, int* length) const override {
        if (length == nullptr) {
            return 4;
        }
        if (kind != FrameMetadataKind::kIrig) {
            std::fill(irig.begin(), irig.end(), uint8_t{0});
            *length = 0;
            return 2;
        }
        std::copy(mIrig.begin(), mIrig.end(), irig.begin());
        *length = 16;
        return 0;
    }

private:
    // Serves the three GetValue overloads, with width as the size of the caller's variable. A kind
    // without a block still returns 0: the length becomes 0 and value is left untouched, so a
    // caller must look at the length to know whether it got a value.
    int Copy(int kind, void* value, std::size_t width, int* length) const {
        if (value == nullptr || kind == FrameMetadataKind::kIrig) {
            return 3;
        }
        if (length == nullptr) {
            return 4;
        }
        *length = 0;
        const auto found = mBlocks.find(kind);
        if (found != mBlocks.end()) {
            // The smaller size wins, so neither the block nor the caller's variable is overrun. A
            // 2-byte block read into a uint32_t changes only two of its bytes, and the rest keeps
            // what the caller put there. The length reported is that of the block, even if fewer
            // bytes were copied.
            std::memcpy(value, found->second.data(), std::min(width, found->second.size()));
            *length = static_cast<int>(found->second.size());
        }
        return 0;
    }

    std::map<int, std::vector<uint8_t>> mBlocks;
    std::array<uint8_t, 16> mIrig{};
};

// Sets the same blocks whatever the version, so differences between the lines of two versions come
// from the log and not from the data. The IRIG bytes stay zero until SetIrig is called.
DecodedFrame ExampleFrame(uint16_t version) {
    DecodedFrame frame;
    frame.Set(FrameMetadataKind::kVersion, version, 2);
    frame.Set(FrameMetadataKind::kFrameCount, 42, 8);
    frame.Set(FrameMetadataKind::kTickCount, 1234567, 8);
    frame.Set(FrameMetadataKind::kControlData, 1, 2);
    frame.Set(FrameMetadataKind::kFifoLevel, 3, 4);
    frame.Set(FrameMetadataKind::kMissedTriggerCount, 0, 2);
    return frame;
}

std::vector<std::string> LinesFor(const std::string& keys, int cameraIndex,
                                  std::vector<DecodedFrame*> frames) {
    OrvelTest::FreshWorkingDirectory directory;
    const std::string ini = WriteDetectorIni(keys);
    // Declared before the log, which holds its address, so it outlives the log.
    DecodedFrame record;
    {
        TMetadataLog log(ini.c_str(), cameraIndex, &record);
        // The frames are copied one after another into the same record and logged by the same log
        // object, so what the log keeps from one frame to the next shows in the lines.
        for (DecodedFrame* frame : frames) {
            record = *frame;
            log.LogFrameMetadata();
        }
    }
    return LoggedTexts("MetadataLog" + std::to_string(cameraIndex) + ".txt");
}

// In the hex form 0x stands once in front of the 16 bytes, and the bytes themselves are not
// padded.
const std::string kZeroIrigHex = ", IRIG = 0x 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0}";
const std::string kZeroIrigPlain = ", IRIG = 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0}";

}  // namespace

// Version 0 shows the frame and tick counts, version 3 also the control data and FIFO level, and
// version 4 the missed triggers as well. The hex widths differ by value: 42 is padded to eight
// digits, the FIFO level to four and the version to two.
TEST(MetadataLog, ValuesShownDependOnTheVersion) {
    const struct {
        uint16_t version;
        std::string hex;
        std::string plain;
    } cases[] = {
        {0,
         ": Camera(0): {Version = 0x00, FrameCount = 0x0000002A, TickCount = 0x0012D687" +
             kZeroIrigHex,
         ": Camera(0): {Version = 0, FrameCount = 42, TickCount = 1234567" + kZeroIrigPlain},
        {3,
         ": Camera(0): {Version = 0x03, FrameCount = 0x0000002A, TickCount = 0x0012D687, "
         "ControlData = 0x01, FIFOLevel = 0x0003" +
             kZeroIrigHex,
         ": Camera(0): {Version = 3, FrameCount = 42, TickCount = 1234567, ControlData = 1, "
         "FIFOLevel = 3" +
             kZeroIrigPlain},
        {4,
         ": Camera(0): {Version = 0x04, FrameCount = 0x0000002A, TickCount = 0x0012D687, "
         "ControlData = 0x01, FIFOLevel = 0x0003, MissedTriggerCount = 0x00" +
             kZeroIrigHex,
         ": Camera(0): {Version = 4, FrameCount = 42, TickCount = 1234567, ControlData = 1, "
         "FIFOLevel = 3, MissedTriggerCount = 0" +
             kZeroIrigPlain},
    };
    for (const auto& c : cases) {
        DecodedFrame frame = ExampleFrame(c.version);
        // HexMetadata missing: hex is the default of this log.
        EXPECT_EQ(LinesFor("LogMetadata=1\n", 0, {&frame}), std::vector<std::string>{c.hex})
            << c.version;
        EXPECT_EQ(LinesFor("LogMetadata=1\nHexMetadata=0\n", 0, {&frame}),
                  std::vector<std::string>{c.plain})
            << c.version;
    }
}

TEST(MetadataLog, WidthsAreMinimaAndCameraIndexIsDecimal) {
    DecodedFrame frame = ExampleFrame(4);
    // These values need more digits than their padding gives and must be written in full: 0x12345
    // has five where four are the minimum, and 300 is 0x12C, three where two are.
    frame.Set(FrameMetadataKind::kFrameCount, 0x123456789AULL, 8);
    frame.Set(FrameMetadataKind::kFifoLevel, 0x12345, 4);
    frame.Set(FrameMetadataKind::kMissedTriggerCount, 300, 2);
    EXPECT_EQ(LinesFor("LogMetadata=1\n", 7, {&frame}),
              std::vector<std::string>{
                  ": Camera(7): {Version = 0x04, FrameCount = 0x123456789A, TickCount = "
                  "0x0012D687, ControlData = 0x01, FIFOLevel = 0x12345, MissedTriggerCount = "
                  "0x12C" +
                  kZeroIrigHex});
}

TEST(MetadataLog, IrigBytesAreWrittenLastFirst) {
    DecodedFrame frame = ExampleFrame(0);
    std::array<uint8_t, 16> irig{};
    for (std::size_t i = 0; i < irig.size(); ++i) {
        // Bytes 0 to 14 equal their own index, so the printed numbers show the order directly. The
        // last one, 0xAB or 171, has to come first.
        irig[i] = static_cast<uint8_t>(i == 15 ? 0xAB : i);
    }
    frame.SetIrig(irig);
    const std::vector<std::string> hex = LinesFor("LogMetadata=1\n", 0, {&frame});
    const std::vector<std::string> plain = LinesFor("LogMetadata=1\nHexMetadata=0\n", 0, {&frame});
    ASSERT_EQ(hex.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(hex[0].ends_with(", IRIG = 0x AB E D C B A 9 8 7 6 5 4 3 2 1 0}")) << hex[0];
    EXPECT_TRUE(plain[0].ends_with(", IRIG = 171 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0}")) << plain[0];
}

TEST(MetadataLog, FrameWithoutVersionKeepsThePreviousOneAndZeroesMissingCounts) {
    DecodedFrame first = ExampleFrame(1);
    DecodedFrame second = ExampleFrame(9);
    // Without its version block the second frame is shown with version 1 from the frame before,
    // not with the 9 it was made with. The frame count and FIFO level are not carried over: they
    // show 0 instead of the earlier 42 and 3.
    second.Forget(FrameMetadataKind::kVersion);
    second.Forget(FrameMetadataKind::kFrameCount);
    second.Forget(FrameMetadataKind::kFifoLevel);
    EXPECT_EQ(LinesFor("LogMetadata=1\nHexMetadata=0\n", 0, {&first, &second}),
              (std::vector<std::string>{
                  ": Camera(0): {Version = 1, FrameCount = 42, TickCount = 1234567, "
                  "ControlData = 1, FIFOLevel = 3" +
                      kZeroIrigPlain,
                  ": Camera(0): {Version = 1, FrameCount = 0, TickCount = 1234567, "
                  "ControlData = 1, FIFOLevel = 0" +
                      kZeroIrigPlain}));
}

TEST(MetadataLog, OffByDefaultAndWithoutRecordWritesNothing) {
    OrvelTest::FreshWorkingDirectory directory;
    DecodedFrame frame = ExampleFrame(4);
    {
        // HexMetadata only chooses the number format; without LogMetadata nothing is logged and no
        // file appears.
        TMetadataLog off(WriteDetectorIni("HexMetadata=1\n").c_str(), 0, &frame);
        off.LogFrameMetadata();
    }
    EXPECT_FALSE(std::filesystem::exists("MetadataLog0.txt"));
    {
        // Index 1 gives this log a file name of its own, as both logs run in the same directory.
        // Logging is on here, so the null record alone is what keeps the line from being written.
        TMetadataLog withoutRecord(WriteDetectorIni("LogMetadata=1\n").c_str(), 1, nullptr);
        withoutRecord.LogFrameMetadata();
    }
    EXPECT_TRUE(LoggedTexts("MetadataLog1.txt").empty());
}
